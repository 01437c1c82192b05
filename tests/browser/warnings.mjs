// A build's warnings in a real browser: `zvk serve` on a project whose page includes a file that
// does not exist, and Debian's chromium, headless, driven through playwright-core.
//
//   node tests/browser/warnings.mjs ZVK [CHROMIUM]
//
// Shows that the page with the mistake gets the warning in its console and in a small note that a
// click takes away, that another page gets neither, and that fixing the mistake removes the note.
import path from 'node:path';

import { WAIT, check, launch, listening, loadchromium, makeproject, serve, until } from './previewharness.mjs';

const zvk = process.argv[2];
const browserPath = process.argv[3] || '/usr/bin/chromium';
if (!zvk) {
  console.error('usage: node warnings.mjs ZVK [CHROMIUM]');
  process.exit(2);
}
const chromium = await loadchromium();

const page = (body) => `<html><head><title>warnings</title></head><body>${body}</body></html>`;
const project = makeproject(zvk, 'zvk-warnings-');
project.save('home/index.html', page('<p id="msg">text</p><include file="pub/header.html" />'));
project.save('home/other.html', page('<p id="msg">other</p>'));
project.register();
const missing = path.join(project.dev, 'pub/header.html.html');

let printed = '';
const server = serve(zvk, project.db, (text) => { printed += text; });
let browser;
let failed = false;
// Console warnings of a tab, as they arrive.
const warnings = (tab) => {
  const seen = [];
  tab.on('console', (m) => { if (m.type() === 'warning') seen.push(m.text()); });
  return seen;
};

try {
  const base = await server.started;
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
  project.save('pub/header.html', '<p>header</p>');
  project.save('home/index.html', page('<p id="msg">fixed</p><include file="pub/header" />'));
  await tab.locator('#msg', { hasText: 'fixed' }).waitFor({ timeout: WAIT });
  await listening(tab);
  check((await tab.locator('#__zvk_warnings').count()) === 0, 'the mended page shows no note');

  check((await server.stop()) === 0, 'zvk serve ends cleanly on SIGTERM');
} catch (e) {
  failed = true;
  console.error(e);
} finally {
  if (browser) await browser.close().catch(() => {});
  await server.stop();
  project.remove();
}
process.exit(failed ? 1 : 0);
