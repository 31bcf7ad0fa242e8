// Debian's chromium, headless, through playwright-core, for the report
// checks: a page that notes every console error or warning, page error and
// failed request as a failure of the report it shows.
'use strict';
const path = require('path');

async function launch(modules) {
  const { chromium } = require(path.resolve(modules, 'playwright-core'));
  return chromium.launch({
    executablePath: '/usr/bin/chromium',
    args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
           '--disable-component-update', '--disable-sync'],
  });
}

async function openReport(browser, report, failures) {
  const name = path.basename(report);
  const page = await browser.newPage({ viewport: { width: 1280, height: 900 } });
  page.on('console', (m) => { if (m.type() === 'error' || m.type() === 'warning') failures.push(`${name}: console ${m.type()}: ${m.text()}`); });
  page.on('pageerror', (e) => failures.push(`${name}: page error: ${e.message}`));
  page.on('requestfailed', (r) => failures.push(`${name}: request failed: ${r.url()}`));
  await page.goto('file://' + path.resolve(report), { waitUntil: 'load' });
  return page;
}

function finish(failures, count) {
  for (const failure of failures) console.log('FAIL: ' + failure);
  console.log(`${count} reports opened, ${failures.length} problems`);
  process.exit(failures.length === 0 ? 0 : 1);
}

module.exports = { launch, openReport, finish };
