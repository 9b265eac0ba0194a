// The peer of bench/run-window: the launcher's page in Debian's Chromium (playwright-core from the page's
// own node_modules), on the page's scripted test bridge, in a window of the X display named by DISPLAY.
//
//   node bench/window-peer.mjs PAGE_ORIGIN ANSWERS_JSON_FILE
//
// Prints one JSON line once the launcher screen has been painted and the page has rested:
// {"startedAt": ms, "paintedAt": ms, "pid": this process's id}, both times on the wall clock. Closes the
// browser when standard input ends.
import { createRequire } from 'node:module';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const pageDir = path.join(here, '..', 'apps', 'launcher', 'src');
const require = createRequire(path.join(pageDir, 'package.json'));
const { chromium } = require('playwright-core');
const { installScriptedBridge } = await import(path.join(pageDir, 'tests', 'support', 'scriptedBridge.js'));

const [origin, answersFile] = process.argv.slice(2);
const script = { answers: JSON.parse(readFileSync(answersFile, 'utf8')) };

// Notes the first frame after the launcher screen is in the document, as the window's page does.
const watchFirstPaint = `
  new MutationObserver((_, observer) => {
    if (!document.querySelector('[data-testid="launcher-shell"]')) return;
    observer.disconnect();
    requestAnimationFrame(() => setTimeout(() => { window.__shellPaintedAt = Date.now(); }, 0));
  }).observe(document, { subtree: true, childList: true });`;

const startedAt = Date.now();
const browser = await chromium.launch({
  executablePath: process.env.ZORVEK_CHROMIUM ?? '/usr/bin/chromium',
  headless: false,
  args: ['--no-sandbox', '--no-first-run', '--disable-background-networking', '--disable-component-update',
         '--disable-sync', '--window-size=1280,720'],
});
const page = await browser.newPage({ viewport: { width: 1280, height: 720 } });
await page.addInitScript({ content: `(${installScriptedBridge.toString()})(window, ${JSON.stringify(script)});` +
                                    watchFirstPaint });
await page.goto(`${origin}/`);
await page.waitForFunction(() => window.__shellPaintedAt !== undefined, null, { timeout: 120000 });
const paintedAt = await page.evaluate(() => window.__shellPaintedAt);
process.stdout.write(JSON.stringify({ startedAt, paintedAt, pid: process.pid }) + '\n');

process.stdin.resume();
await new Promise((resolve) => process.stdin.on('end', resolve));
await browser.close();
