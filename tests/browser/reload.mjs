// The live preview in a real browser: `zvk serve` on a small project in a temporary folder and
// Debian's chromium, headless, driven through playwright-core.
//
//   node tests/browser/reload.mjs ZVK [CHROMIUM]
//
// Shows that an edited page appears in the open page by itself, in eight open tabs at once; that
// an edited style sheet changes the computed style without a reload (a value the page's script
// stored on load survives); that a failed build shows its error over the page until a good build
// clears it; that a page left open across a restart of the server shows what the new server
// serves; that a page holding "</body>" in a comment still updates; and that a page in GBK shows
// its own text.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { WAIT, Serve, check, commandline, launch, listening, loadChromium } from './harness.mjs';

const chromium = await loadChromium();
const { zvk, browserPath } = commandline('reload.mjs');

const TABS = 8;

const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'zvk-browser-'));
const dev = path.join(tmp, 'dev');
const file = (rel) => path.join(dev, rel);

// Every save gets a time of its own, a few seconds apart, so that no save depends on the wall
// clock moving on between two of them.
let saveTime = Math.floor(Date.now() / 1000) + 10;
function save(rel, bytes) {
  fs.mkdirSync(path.dirname(file(rel)), { recursive: true });
  fs.writeFileSync(file(rel), bytes);
  saveTime += 5;
  fs.utimesSync(file(rel), saveTime, saveTime);
}

const page = (body) =>
  `<html><head><title>preview</title></head><body>${body}<div style="height:3000px"></div></body></html>`;
// A page whose last "</body>" is in a comment, after a script whose string holds another.
const commented = (text) =>
  `<html><head><title>notes</title></head><body><p id="msg">${text}</p>` +
  `<script>window.ownScript = '</body>'.length;</script></body></html>\n<!-- old footer </body> -->\n`;
// 中文页面 in GBK, in a page that says so itself.
const gbkText = Buffer.from([0xd6, 0xd0, 0xce, 0xc4, 0xd2, 0xb3, 0xc3, 0xe6]);
const gbkPage = Buffer.concat([
  Buffer.from('<html><head><meta charset="gb2312"><title>gbk</title></head><body><p id="msg">'),
  gbkText, Buffer.from('</p></body></html>')]);

save('home/index.html', page('<p id="msg">first text</p>'));
save('home/index.css', '#msg { color: rgb(255, 0, 0); }');
save('home/index.js', 'window.storedOnLoad = String(Math.random());');
save('notes/index.html', commented('first note'));
save('gbk/index.html', gbkPage);
// A fragment that includes itself a thousand times grows past the build's page limit.
save('pub/loop.html', '<include file="pub/loop">'.repeat(1000));

const db = path.join(tmp, 'voduvide.db');
execFileSync(zvk, ['--db', db, 'add', 'title=preview', `source=${dev}`, `topath=${path.join(tmp, 'out')}`,
  'adminpath=/site/']);

let serve;
let browser;
let failed = false;

// `zvk serve` on the port given (0: any free one); resolves to its address and port.
async function startServe(port) {
  serve = new Serve(zvk, db, ['--port', String(port), '--interval', '50']);
  const base = await serve.address();
  return { base, port: Number(/:(\d+)\/$/.exec(base)[1]) };
}

const stopServe = () => (serve ? serve.stop() : Promise.resolve(null));

const shown = (tab, text) => tab.locator('#msg', { hasText: text }).waitFor({ timeout: WAIT });

try {
  let { base, port } = await startServe(0);
  browser = await launch(chromium, browserPath);
  const context = await browser.newContext();
  const tab = await context.newPage();
  await tab.goto(`${base}site/home/index.html`);
  await listening(tab);
  check((await tab.textContent('#msg')) === 'first text', 'the built page is served');

  // 1. An edited page appears without any action.
  const savedAt = Date.now();
  save('home/index.html', page('<p id="msg">second text</p>'));
  await shown(tab, 'second text');
  console.log(`save to shown page: ${Date.now() - savedAt} ms (interval 50 ms)`);
  check(true, 'an edited page appears in the open page by itself');

  // 2. An edited style sheet is swapped in place: no reload, so state and scroll stay.
  await listening(tab);
  const stored = await tab.evaluate(() => window.storedOnLoad);
  await tab.evaluate(() => window.scrollTo(0, 500));
  check(typeof stored === 'string', 'the page script stored a value on load');
  save('home/index.css', '#msg { color: rgb(0, 0, 255); }');
  await tab.waitForFunction(
    () => getComputedStyle(document.getElementById('msg')).color === 'rgb(0, 0, 255)', null, { timeout: WAIT });
  check((await tab.evaluate(() => window.storedOnLoad)) === stored, 'a style sheet edit keeps the page (no reload)');
  check((await tab.evaluate(() => window.scrollY)) === 500, 'a style sheet edit keeps the scroll position');

  // 3. A failed build shows its error over the page; the next good build takes it away.
  save('home/index.html', page('<p id="msg">second text</p><include file="pub/loop">'));
  const overlay = tab.locator('#__zvk_error');
  await overlay.waitFor({ timeout: WAIT });
  const error = await overlay.textContent();
  check(error.includes('16 MB'), `a failed build shows its error in the page: ${error.slice(0, 80)}`);
  save('home/index.html', page('<p id="msg">third text</p>'));
  await shown(tab, 'third text');
  await overlay.waitFor({ state: 'detached', timeout: WAIT });
  check(true, 'the next good build clears the error');

  // 4. Eight tabs: a browser keeps six connections to one server, so the tabs share one stream.
  const tabs = [tab];
  for (let i = 1; i < TABS; ++i) {
    const t = await context.newPage();
    await t.goto(`${base}site/home/index.html`);
    tabs.push(t);
  }
  for (const t of tabs) await listening(t);
  check(await tabs[TABS - 1].evaluate(() => window.__zvkPreview.transport) === 'shared',
    'the tabs hear of builds through one shared stream');
  save('home/index.html', page('<p id="msg">fourth text</p>'));
  await Promise.all(tabs.map((t) => shown(t, 'fourth text')));
  check(true, `one edit updates all ${TABS} open tabs`);
  for (const t of tabs.slice(1)) await t.close();

  // 5. Restarts of the server: a page left open shows what the new server serves. The numbers a
  // page carries must differ between starts: after a start with nothing to build and one edit,
  // the page holds the first number of a start; a restart whose first build changes the page gets
  // to that same number again.
  check(await stopServe() === 0, 'zvk serve ends cleanly on SIGTERM');
  ({ base } = await startServe(port));
  await listening(tab);
  save('home/index.html', page('<p id="msg">fifth text</p>'));
  await shown(tab, 'fifth text');
  await listening(tab);
  check(await stopServe() === 0, 'zvk serve ends cleanly on SIGTERM');
  save('home/index.html', page('<p id="msg">edited while stopped</p>'));
  ({ base } = await startServe(port));
  await shown(tab, 'edited while stopped');
  await listening(tab);
  check(true, 'a page left open across a restart shows the new server\'s page');

  // 6. "</body>" in a comment and in a script string: the page updates and its own script runs.
  const notes = await context.newPage();
  await notes.goto(`${base}site/notes/index.html`);
  await listening(notes);
  check(await notes.evaluate(() => window.ownScript) === 7, 'the page\'s own script runs unchanged');
  save('notes/index.html', commented('second note'));
  await shown(notes, 'second note');
  check(true, 'a page with "</body>" in a comment updates');

  // 7. A page in GBK shows its own text: no header overrides its <meta charset>.
  const gbk = await context.newPage();
  await gbk.goto(`${base}site/gbk/index.html`);
  await listening(gbk);
  check((await gbk.textContent('#msg')) === '中文页面', 'a GBK page shows its text right');

  const code = await stopServe();
  check(code === 0, 'zvk serve ends cleanly on SIGTERM');
} catch (e) {
  failed = true;
  console.error(e);
} finally {
  if (browser) await browser.close().catch(() => {});
  await stopServe();
  fs.rmSync(tmp, { recursive: true, force: true });
}
process.exit(failed ? 1 : 0);
