// Opens each report in Debian's chromium (headless, through playwright-core)
// and fails on any console error, page error or failed request. For the
// reports built from hostile texts: no script ran, no injected element
// exists, and the text is shown exactly as written. Keeps a full-page
// screenshot of the global report for a person to look at.
//   node report_browser_check.js NODE_MODULES HOSTILE_TEXT SCREENSHOT REPORT.html...
'use strict';
const path = require('path');
const [modules, hostile, screenshot, ...reports] = process.argv.slice(2);
const { chromium } = require(path.join(modules, 'playwright-core'));

(async () => {
  const browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
           '--disable-component-update', '--disable-sync'],
  });
  const failures = [];
  for (const report of reports) {
    const name = path.basename(report);
    const page = await browser.newPage({ viewport: { width: 1280, height: 900 } });
    page.on('console', (m) => { if (m.type() === 'error' || m.type() === 'warning') failures.push(`${name}: console ${m.type()}: ${m.text()}`); });
    page.on('pageerror', (e) => failures.push(`${name}: page error: ${e.message}`));
    page.on('requestfailed', (r) => failures.push(`${name}: request failed: ${r.url()}`));
    await page.goto('file://' + path.resolve(report), { waitUntil: 'load' });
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
  for (const failure of failures) console.log('FAIL: ' + failure);
  console.log(`${reports.length} reports opened, ${failures.length} problems`);
  process.exit(failures.length === 0 ? 0 : 1);
})().catch((e) => { console.log('FAIL: ' + e.stack); process.exit(1); });
