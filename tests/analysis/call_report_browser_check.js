// Opens call reports in Debian's chromium and uses them as a person would:
// every arrow of the ladder clicked shows its message's whole text in the
// details panel (checked against the message texts given in EXPECTED, a JSON
// object of report file name to texts, when the report is named there), no
// injected script runs and no injected element exists, the summary boxes and
// the RTP tables' headers carry their tooltips. Keeps a screenshot of the
// first report with its first arrow clicked.
//   node call_report_browser_check.js NODE_MODULES EXPECTED.json SCREENSHOT REPORT.html...
'use strict';
const fs = require('fs');
const path = require('path');
const [modules, expectedFile, screenshot, ...reports] = process.argv.slice(2);
const { launch, openReport, finish } = require('./browser_lib.js');
const expected = JSON.parse(fs.readFileSync(expectedFile, 'utf8'));

(async () => {
  const browser = await launch(modules);
  const failures = [];
  for (const [index, report] of reports.entries()) {
    const name = path.basename(report);
    const fail = (what) => failures.push(`${name}: ${what}`);
    const page = await openReport(browser, report, failures);
    const arrows = await page.locator('g.sip-msg-group').count();
    if (arrows === 0) fail('no arrow in the ladder');
    const texts = expected[name];
    if (texts && texts.length !== arrows) fail(`${arrows} arrows for ${texts.length} messages`);
    if (await page.locator('#msg-details-panel').isVisible()) fail('the details panel shows before a click');
    for (let k = 0; k < arrows; k++) {
      await page.locator('g.sip-msg-group').nth(k).locator('text').click();
      const shown = await page.evaluate(() => ({
        text: document.getElementById('msg-details-content').textContent,
        visible: getComputedStyle(document.getElementById('msg-details-panel')).display === 'block',
      }));
      const highlighted = await page.evaluate((k) => Array.from(document.getElementsByClassName('sip-msg-group'))
        .map((g, i) => (g.querySelector('line').style.stroke === 'rgb(192, 132, 252)') === (i === k)).every(Boolean), k);
      if (!shown.visible) fail(`arrow ${k}: the details panel stays hidden`);
      if (!highlighted) fail(`arrow ${k}: not the only arrow highlighted`);
      if (texts && shown.text !== texts[k]) fail(`arrow ${k}: panel shows ${JSON.stringify(shown.text.slice(0, 80))}, not the message`);
      if (!texts && shown.text.length === 0) fail(`arrow ${k}: empty panel`);
      if (k === 0 && index === 0 && screenshot) await page.screenshot({ path: screenshot, fullPage: true });
    }
    const seen = await page.evaluate(() => ({
      pwned: window.__pwned !== undefined,
      scripts: document.querySelectorAll('script').length,
      injected: document.querySelectorAll('b, i, img').length,
      boxTips: Array.from(document.querySelectorAll('.summary-box')).map((b) => b.title),
      headTips: Array.from(document.querySelectorAll('.media-direction-block th')).map((th) => th.title),
    }));
    if (seen.pwned) fail('an injected script ran');
    if (seen.scripts !== 1) fail(`${seen.scripts} script elements`);
    if (seen.injected !== 0) fail(`${seen.injected} injected elements`);
    if (seen.boxTips.length !== 5 || !seen.boxTips.every((t) => t.includes('\n\nO QUE E:\n') && t.includes('\n\nCOMO ANALISAR:\n')))
      fail(`summary tooltips: ${JSON.stringify(seen.boxTips)}`);
    // Every header of an RTP table has its tooltip; the samples have both tables (sipp's calls share one stream).
    if ((texts && seen.headTips.length !== 20) || !seen.headTips.every((t) => t.length > 10))
      fail(`header tooltips: ${JSON.stringify(seen.headTips)}`);
    await page.close();
  }
  await browser.close();
  finish(failures, reports.length);
})().catch((e) => { console.log('FAIL: ' + e.stack); process.exit(1); });
