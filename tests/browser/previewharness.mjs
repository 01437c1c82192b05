// What a browser test of the live preview needs: a project in a temporary folder registered with
// zvk, `zvk serve` on it, Debian's chromium driven through playwright-core, and plain checks.
import { spawn, execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

// Bounds that only keep a broken preview from hanging the run; nothing is timed against them.
export const WAIT = 60000;

export async function loadchromium() {
  try {
    return (await import('playwright-core')).chromium;
  } catch (e) {
    console.error('playwright-core is missing in tests/browser: scripts/setup installs it (npm ci)');
    process.exit(1);
  }
}

// The project: dev/ the development folder, out/ the output folder, served under /site/.
export function makeproject(zvk, prefix) {
  const tmp = fs.mkdtempSync(path.join(os.tmpdir(), prefix));
  const dev = path.join(tmp, 'dev');
  const db = path.join(tmp, 'voduvide.db');
  // The watcher compares modification times to the second: every save gets a time of its own, a
  // few seconds apart, so that no save depends on the wall clock moving on.
  let saveTime = Math.floor(Date.now() / 1000) + 10;
  const save = (rel, text) => {
    const file = path.join(dev, rel);
    fs.mkdirSync(path.dirname(file), { recursive: true });
    fs.writeFileSync(file, text);
    saveTime += 5;
    fs.utimesSync(file, saveTime, saveTime);
  };
  const register = () => execFileSync(zvk, ['--db', db, 'add', 'title=preview', `source=${dev}`,
    `topath=${path.join(tmp, 'out')}`, 'adminpath=/site/']);
  return { tmp, dev, db, save, register, remove: () => fs.rmSync(tmp, { recursive: true, force: true }) };
}

// `zvk serve` on project 1 of db; started() resolves to the address it prints, stderr goes to onerr.
export function serve(zvk, db, onerr) {
  const child = spawn(zvk, ['--db', db, 'serve', '1', '--port', '0', '--interval', '50'],
    { stdio: ['ignore', 'pipe', 'pipe'] });
  let out = '';
  child.stderr.on('data', (d) => onerr(String(d)));
  const started = new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`zvk serve printed no address:\n${out}`)), WAIT);
    child.stdout.on('data', (d) => {
      out += d;
      const m = /at (http:\/\/127\.0\.0\.1:\d+\/)/.exec(out);
      if (m) {
        clearTimeout(timer);
        resolve(m[1]);
      }
    });
    child.on('exit', (code) => reject(new Error(`zvk serve ended (${code}):\n${out}`)));
  });
  // Ends it with SIGTERM; resolves to its exit status (null when it had ended already).
  const stop = () => {
    if (child.exitCode !== null) return Promise.resolve(null);
    const ended = new Promise((resolve) => child.on('exit', (code) => resolve(code)));
    child.kill('SIGTERM');
    return ended;
  };
  return { started, stop };
}

export function launch(chromium, executablePath) {
  return chromium.launch({
    executablePath,
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });
}

// Waits until the page's event stream is open.
export function listening(tab) {
  return tab.waitForFunction(() => window.__zvkPreview && window.__zvkPreview.readyState === 1, null,
    { timeout: WAIT });
}

// Waits until test() holds, or WAIT has passed; returns whether it holds.
export async function until(test) {
  const end = Date.now() + WAIT;
  while (!test() && Date.now() < end) await new Promise((r) => setTimeout(r, 50));
  return test();
}

export function check(condition, what) {
  if (!condition) throw new Error(`failed: ${what}`);
  console.log(`ok: ${what}`);
}
