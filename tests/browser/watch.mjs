// What the watcher of `zvk serve` sees, in a real browser: Debian's chromium, headless, driven
// through playwright-core against a small project in a temporary folder.
//
//   node tests/browser/watch.mjs ZVK [CHROMIUM]
//
// Shows that two saves of a page 100 ms apart, within one second of the clock, both reach the open
// page, that a page created while serving is built, served and rebuilt on its own edits, and that
// the reload after an edit keeps the scroll position, also on a page a script fills in late.
// Saves here are plain writes: their times are whatever the clock gives.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';

import { WAIT, Serve, check, commandline, launch, listening, loadChromium } from './harness.mjs';

const chromium = await loadChromium();
const { zvk, browserPath } = commandline('watch.mjs');

const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'zvk-watch-'));
const dev = path.join(tmp, 'dev');
const file = (rel) => path.join(dev, rel);
function save(rel, text) {
  fs.mkdirSync(path.dirname(file(rel)), { recursive: true });
  fs.writeFileSync(file(rel), text);
}
const page = (text) =>
  `<html><head><title>watch</title></head><body><p id="msg">${text}</p><div style="height:3000px"></div></body></html>`;

save('home/index.html', page('first text'));
const db = path.join(tmp, 'voduvide.db');
execFileSync(zvk, ['--db', db, 'add', 'title=watch', `source=${dev}`, `topath=${path.join(tmp, 'out')}`,
  'adminpath=/site/']);

// Opens the address of a page saved a moment ago, again and again until its build has made it.
async function openWhenBuilt(tab, url) {
  for (let tries = 0; tries < WAIT / 100; ++tries) {
    if ((await tab.goto(url)).status() === 200) return true;
    await sleep(100);
  }
  return false;
}

let serve;
let browser;
let failed = false;

try {
  serve = new Serve(zvk, db, ['--interval', '50']);
  const base = await serve.address();
  browser = await launch(chromium, browserPath);
  const tab = await browser.newPage();
  await tab.goto(`${base}site/home/index.html`);
  await listening(tab);
  check((await tab.textContent('#msg')) === 'first text', 'the built page is served');

  // 1. Two saves 100 ms apart, both early in one second of the clock: the second is a change too.
  await sleep(1100);  // the first save lies in another second than the snapshot
  while (Date.now() % 1000 > 300) await sleep(10);
  save('home/index.html', page('saved once'));
  await sleep(100);
  save('home/index.html', page('saved twice'));
  await tab.locator('#msg', { hasText: 'saved twice' }).waitFor({ timeout: WAIT });
  check(true, 'the second of two saves 100 ms apart is shown');
  await sleep(500);  // a later build would bring the output back to the first save
  check(fs.readFileSync(path.join(tmp, 'out/home/index.html'), 'utf8').includes('saved twice'),
    'the output folder holds the second save');

  // 2. A page created while serving, in a page folder that is new too, is built and served...
  save('news/new.html', page('a new page'));
  const fresh = await browser.newPage();
  check(await openWhenBuilt(fresh, `${base}site/news/new.html`) && (await fresh.textContent('#msg')) === 'a new page',
    'a page created while serving is served');

  // ...and its own edits are built and reach the open page.
  await listening(fresh);
  save('news/new.html', page('the new page edited'));
  await fresh.locator('#msg', { hasText: 'the new page edited' }).waitFor({ timeout: WAIT });
  check(true, 'an edit of the new page reaches the open page');

  // 3. The reload after an edit keeps the scroll position, also where the page's height comes
  // from its script after it has loaded, too late for the browser's own restoration.
  const grows = (text) => '<html><head><title>late</title></head><body><p id="msg">' + text + '</p>' +
    '<div id="tall"></div><script>setTimeout(function () {' +
    ' document.getElementById("tall").style.height = "3000px"; }, 100);</script></body></html>';
  save('late/late.html', grows('filled in late'));
  const late = await browser.newPage();
  check(await openWhenBuilt(late, `${base}site/late/late.html`), 'a page filled in late is served');
  await listening(late);
  await late.waitForFunction(() => document.body.scrollHeight > 2000, null, { timeout: WAIT });
  await late.evaluate(() => window.scrollTo(0, 800));
  save('late/late.html', grows('filled in late, edited'));
  await late.locator('#msg', { hasText: 'edited' }).waitFor({ timeout: WAIT });
  await late.waitForFunction(() => window.scrollY === 800, null, { timeout: 5000 }).catch(() => {});
  check((await late.evaluate(() => window.scrollY)) === 800, 'the reload after an edit keeps the scroll position');

  const code = await serve.stop();
  check(code === 0, 'zvk serve ends cleanly on SIGTERM');
} catch (e) {
  failed = true;
  console.error(e);
} finally {
  if (browser) await browser.close().catch(() => {});
  if (serve) await serve.stop();
  fs.rmSync(tmp, { recursive: true, force: true });
}
process.exit(failed ? 1 : 0);
