// A build's warnings in a real browser: `zvk serve` on a project whose page includes a file that
// does not exist, and Debian's chromium, headless, driven through playwright-core.
//
//   node tests/browser/warnings.mjs ZVK [CHROMIUM]
//
// Shows that the page with the mistake gets the warning in its console and in a small note that a
// click takes away, that another page gets neither, and that fixing the mistake removes the note.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import { WAIT, Serve, check, commandline, launch, listening, loadChromium } from './harness.mjs';

const { zvk, browserPath } = commandline('warnings.mjs');
const chromium = await loadChromium();

const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'zvk-warnings-'));
const dev = path.join(tmp, 'dev');
// Each save gets a modification time of its own, seconds apart, so no save waits for the clock.
let saveTime = Math.floor(Date.now() / 1000) + 10;
function save(rel, text) {
  const file = path.join(dev, rel);
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file, text);
  saveTime += 5;
  fs.utimesSync(file, saveTime, saveTime);
}

const page = (body) => `<html><head><title>warnings</title></head><body>${body}</body></html>`;
save('home/index.html', page('<p id="msg">text</p><include file="pub/header.html" />'));
save('home/other.html', page('<p id="msg">other</p>'));
const db = path.join(tmp, 'voduvide.db');
execFileSync(zvk, ['--db', db, 'add', 'title=warnings', `source=${dev}`, `topath=${path.join(tmp, 'out')}`,
  'adminpath=/site/']);
const missing = path.join(dev, 'pub/header.html.html');

// Waits until test() holds, or WAIT has passed; returns whether it holds.
async function until(test) {
  const end = Date.now() + WAIT;
  while (!test() && Date.now() < end) await new Promise((r) => setTimeout(r, 50));
  return test();
}

// Console warnings of a tab, as they arrive.
function warnings(tab) {
  const seen = [];
  tab.on('console', (m) => { if (m.type() === 'warning') seen.push(m.text()); });
  return seen;
}

const serve = new Serve(zvk, db, ['--interval', '50']);
let printed = '';
serve.child.stderr.on('data', (d) => { printed += d; });
let browser;
let failed = false;
try {
  const base = await serve.address();
  check(await until(() => printed.includes(`找不到文件 ${missing}`)), 'zvk serve prints the warning on stderr');
  browser = await launch(chromium, browserPath);

  const tab = await browser.newPage();
  const tabWarnings = warnings(tab);
  await tab.goto(`${base}site/home/index.html`);
  const note = tab.locator('#__zvk_warnings');
  await note.waitFor({ timeout: WAIT });
  const shown = await note.textContent();
  check(shown.includes(`找不到文件 ${missing}`) && shown.includes('请去掉指令中的 .html'),
    `the page shows its warning in a note: ${shown.slice(0, 60)}`);
  check(await until(() => tabWarnings.some((t) => t.includes(`找不到文件 ${missing}`))), 'and in its console');
  await note.locator('button').click();
  await note.waitFor({ state: 'detached', timeout: WAIT });
  check(true, 'a click on the note takes it away');

  const other = await browser.newPage();
  const otherWarnings = warnings(other);
  await other.goto(`${base}site/home/other.html`);
  await listening(other);
  check((await other.locator('#__zvk_warnings').count()) === 0 && otherWarnings.length === 0,
    'a page without warnings gets no note and no console warning');

  // Mending the directive changes the page: it reloads without the note.
  await tab.reload();
  await note.waitFor({ timeout: WAIT });
  save('pub/header.html', '<p>header</p>');
  save('home/index.html', page('<p id="msg">fixed</p><include file="pub/header" />'));
  await tab.locator('#msg', { hasText: 'fixed' }).waitFor({ timeout: WAIT });
  await listening(tab);
  check((await tab.locator('#__zvk_warnings').count()) === 0, 'the mended page shows no note');

  check((await serve.stop()) === 0, 'zvk serve ends cleanly on SIGTERM');
} catch (e) {
  failed = true;
  console.error(e);
} finally {
  if (browser) await browser.close().catch(() => {});
  await serve.stop();
  fs.rmSync(tmp, { recursive: true, force: true });
}
process.exit(failed ? 1 : 0);
