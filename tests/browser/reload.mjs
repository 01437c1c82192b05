// The live preview in a real browser: `zvk serve` on a small project in a temporary folder and
// Debian's chromium, headless, driven through playwright-core.
//
//   node tests/browser/reload.mjs ZVK [CHROMIUM]
//
// Shows that an edited page appears in the open page by itself, that an edited style sheet
// changes the computed style without a reload (a value the page's script stored on load
// survives), and that a failed build shows its error over the page until a good build clears it.
import { spawn, execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

let chromium;
try {
  ({ chromium } = await import('playwright-core'));
} catch (e) {
  console.error('playwright-core is missing in tests/browser: scripts/setup installs it (npm ci)');
  process.exit(1);
}

const zvk = process.argv[2];
const browserPath = process.argv[3] || '/usr/bin/chromium';
if (!zvk) {
  console.error('usage: node reload.mjs ZVK [CHROMIUM]');
  process.exit(2);
}

// Bounds that only keep a broken preview from hanging the run; nothing is timed against them.
const WAIT = 60000;

const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'zvk-browser-'));
const dev = path.join(tmp, 'dev');
const file = (rel) => path.join(dev, rel);

// The watcher compares modification times to the second: every save gets a time of its own, a
// few seconds apart, so that no save depends on the wall clock moving on.
let saveTime = Math.floor(Date.now() / 1000) + 10;
function save(rel, text) {
  fs.mkdirSync(path.dirname(file(rel)), { recursive: true });
  fs.writeFileSync(file(rel), text);
  saveTime += 5;
  fs.utimesSync(file(rel), saveTime, saveTime);
}

const page = (body) =>
  `<html><head><title>preview</title></head><body>${body}<div style="height:3000px"></div></body></html>`;

save('home/index.html', page('<p id="msg">first text</p>'));
save('home/index.css', '#msg { color: rgb(255, 0, 0); }');
save('home/index.js', 'window.storedOnLoad = String(Math.random());');
// A fragment that includes itself a thousand times grows past the build's page limit.
save('pub/loop.html', '<include file="pub/loop">'.repeat(1000));

const db = path.join(tmp, 'voduvide.db');
execFileSync(zvk, ['--db', db, 'add', 'title=preview', `source=${dev}`, `topath=${path.join(tmp, 'out')}`,
  'adminpath=/site/']);

let serve;
let browser;
let failed = false;

function check(condition, what) {
  if (!condition) throw new Error(`failed: ${what}`);
  console.log(`ok: ${what}`);
}

async function startServe() {
  serve = spawn(zvk, ['--db', db, 'serve', '1', '--port', '0', '--interval', '50'],
    { stdio: ['ignore', 'pipe', 'pipe'] });
  let out = '';
  serve.stderr.on('data', (d) => process.stderr.write(`[zvk] ${d}`));
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`zvk serve printed no address:\n${out}`)), WAIT);
    serve.stdout.on('data', (d) => {
      out += d;
      const m = /at (http:\/\/127\.0\.0\.1:\d+\/)/.exec(out);
      if (m) {
        clearTimeout(timer);
        resolve(m[1]);
      }
    });
    serve.on('exit', (code) => reject(new Error(`zvk serve ended (${code}):\n${out}`)));
  });
}

async function stopServe() {
  if (!serve || serve.exitCode !== null) return null;
  const ended = new Promise((resolve) => serve.on('exit', (code) => resolve(code)));
  serve.kill('SIGTERM');
  return ended;
}

try {
  const base = await startServe();
  browser = await chromium.launch({
    executablePath: browserPath,
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });
  const tab = await browser.newPage();
  await tab.goto(`${base}site/home/index.html`);
  await tab.waitForFunction(() => window.__zvkPreview && window.__zvkPreview.readyState === 1, null,
    { timeout: WAIT });
  check((await tab.textContent('#msg')) === 'first text', 'the built page is served');

  // 1. An edited page appears without any action.
  const savedAt = Date.now();
  save('home/index.html', page('<p id="msg">second text</p>'));
  await tab.locator('#msg', { hasText: 'second text' }).waitFor({ timeout: WAIT });
  console.log(`save to shown page: ${Date.now() - savedAt} ms (interval 50 ms)`);
  check(true, 'an edited page appears in the open page by itself');

  // 2. An edited style sheet is swapped in place: no reload, so state and scroll stay.
  await tab.waitForFunction(() => window.__zvkPreview && window.__zvkPreview.readyState === 1, null,
    { timeout: WAIT });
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
  const shown = await overlay.textContent();
  check(shown.includes('16 MB'), `a failed build shows its error in the page: ${shown.slice(0, 80)}`);
  save('home/index.html', page('<p id="msg">third text</p>'));
  await tab.locator('#msg', { hasText: 'third text' }).waitFor({ timeout: WAIT });
  await overlay.waitFor({ state: 'detached', timeout: WAIT });
  check(true, 'the next good build clears the error');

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
