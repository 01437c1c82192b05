// What the browser tests share: a running `zvk serve` and a headless chromium.
import { spawn } from 'node:child_process';

// Bounds that only keep a broken preview from hanging the run; nothing is timed against them.
export const WAIT = 60000;

export async function loadChromium() {
  try {
    return (await import('playwright-core')).chromium;
  } catch (e) {
    console.error('playwright-core is missing in tests/browser: scripts/setup installs it (npm ci)');
    process.exit(1);
  }
}

// The program to test and the browser, from the command line: node SCRIPT ZVK [CHROMIUM].
export function commandline(script) {
  const zvk = process.argv[2];
  if (!zvk) {
    console.error(`usage: node ${script} ZVK [CHROMIUM]`);
    process.exit(2);
  }
  return { zvk, browserPath: process.argv[3] || '/usr/bin/chromium' };
}

export function check(condition, what) {
  if (!condition) throw new Error(`failed: ${what}`);
  console.log(`ok: ${what}`);
}

// `zvk serve` on project 1 of db; resolves to its address once printed.
export class Serve {
  constructor(zvk, db, args = []) {
    this.child = spawn(zvk, ['--db', db, 'serve', '1', '--port', '0', ...args], { stdio: ['ignore', 'pipe', 'pipe'] });
    this.child.stderr.on('data', (d) => process.stderr.write(`[zvk] ${d}`));
    this.out = '';
    this.child.stdout.on('data', (d) => { this.out += d; });
  }

  address() {
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error(`zvk serve printed no address:\n${this.out}`)), WAIT);
      const look = () => {
        const m = /at (http:\/\/127\.0\.0\.1:\d+\/)/.exec(this.out);
        if (!m) return;
        clearTimeout(timer);
        resolve(m[1]);
      };
      this.child.stdout.on('data', look);
      this.child.on('exit', (code) => reject(new Error(`zvk serve ended (${code}):\n${this.out}`)));
      look();
    });
  }

  // Resolves to the exit status, or null when it had ended already.
  stop() {
    if (this.child.exitCode !== null || this.child.signalCode !== null) return Promise.resolve(null);
    const ended = new Promise((resolve) => this.child.on('exit', (code) => resolve(code)));
    this.child.kill('SIGTERM');
    return ended;
  }
}

export function launch(chromium, executablePath) {
  return chromium.launch({
    executablePath,
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });
}

// Waits until the page's reload script has heard where the site stands (its tabs share one event
// stream, so the page itself holds none).
export async function listening(tab) {
  await tab.waitForFunction(() => window.__zvkPreview && window.__zvkPreview.connected === true, null,
    { timeout: WAIT });
}
