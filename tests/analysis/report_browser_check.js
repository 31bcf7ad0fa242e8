// Opens each report in Debian's chromium (headless, through playwright-core)
// and fails on any console error, page error or failed request. For the
// reports built from hostile texts: no script ran, no injected element
// exists, and the text is shown exactly as written. Keeps a full-page
// screenshot of the global report for a person to look at.
//   node report_browser_check.js NODE_MODULES HOSTILE_TEXT SCREENSHOT REPORT.html...
'use strict';
const path = require('path');
const [modules, hostile, screenshot, ...reports] = process.argv.slice(2);
const { launch, openReport, finish } = require('./browser_lib.js');

(async () => {
  const browser = await launch(modules);
  const failures = [];
  for (const report of reports) {
    const name = path.basename(report);
    const page = await openReport(browser, report, failures);
    const seen = await page.evaluate(() => ({
      pwned: window.__pwned !== undefined,
      scripts: document.querySelectorAll('script').length,
      bold: document.querySelectorAll('b').length,
      styles: document.querySelectorAll('style').length,
      text: document.body.innerText,
      title: document.querySelector('h1') ? document.querySelector('h1').innerText : '',
    }));
    if (seen.pwned) failures.push(`${name}: an injected script ran`);
    if (seen.scripts !== 0) failures.push(`${name}: ${seen.scripts} script elements`);
    if (seen.bold !== 0) failures.push(`${name}: ${seen.bold} injected <b> elements`);
    if (seen.styles !== 1) failures.push(`${name}: ${seen.styles} style elements (the style sheet was cut)`);
    if (!seen.title.startsWith('Relatorio')) failures.push(`${name}: no report title`);
    if (name.startsWith('hostile') && !seen.text.includes(hostile)) failures.push(`${name}: the outside text is not shown as written`);
    if (name === 'full_global.html' && screenshot) await page.screenshot({ path: screenshot, fullPage: true });
    await page.close();
  }
  await browser.close();
  finish(failures, reports.length);
})().catch((e) => { console.log('FAIL: ' + e.stack); process.exit(1); });
