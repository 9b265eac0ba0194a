// Debian's Chromium driven by playwright-core, loading the production build with the scripted bridge
// injected before any page script runs.

import { access, mkdtemp, mkdir, rm } from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { chromium, type BrowserContext, type Page } from 'playwright-core';
import { installScriptedBridge, type BridgeScript, type ScriptControl } from '../support/scriptedBridge';
import { startPageServer, type PageServer } from './pageServer';

const CHROMIUM = process.env.ZORVEK_CHROMIUM ?? '/usr/bin/chromium';
const CHROMIUM_FLAGS = [
  '--headless',
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];

export const distDir = path.resolve(process.env.ZORVEK_PAGE_DIST ?? 'dist');
export const artifactDir = path.resolve(process.env.ZORVEK_ARTIFACT_DIR ?? 'test-artifacts');

export interface BrowserSession {
  context: BrowserContext;
  server: PageServer;
  close(): Promise<void>;
}

export async function startBrowserSession(): Promise<BrowserSession> {
  await access(path.join(distDir, 'index.html')).catch(() => {
    throw new Error(`no page build in ${distDir}: build the target zorvek_launcher_page first`);
  });
  const server = await startPageServer(distDir);
  const profile = await mkdtemp(path.join(os.tmpdir(), 'zorvek-page-chromium-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: CHROMIUM,
    headless: true,
    args: CHROMIUM_FLAGS,
    viewport: { width: 1280, height: 720 },
  });
  return {
    context,
    server,
    async close() {
      await context.close();
      await server.close();
      await rm(profile, { recursive: true, force: true });
    },
  };
}

export interface OpenedPage {
  page: Page;
  // Page errors, console errors and content security policy violations seen so far.
  problems: string[];
  // The scripted bridge inside the page.
  bridge: {
    commands(): Promise<string[]>;
    calls(command: string): Promise<Array<Record<string, unknown>>>;
    resolve(command: string, value?: unknown): Promise<void>;
    reject(command: string, error: unknown): Promise<void>;
    emit(event: string, payload: unknown): Promise<number>;
    pending(command: string): Promise<number>;
  };
}

declare global {
  interface Window {
    __ZORVEK_SCRIPT__: ScriptControl;
    __CSP_VIOLATIONS__: string[];
  }
}

export async function openLauncher(
  session: BrowserSession,
  script: BridgeScript,
  viewport = { width: 1280, height: 720 },
): Promise<OpenedPage> {
  const page = await session.context.newPage();
  await page.setViewportSize(viewport);
  const problems: string[] = [];
  page.on('pageerror', (error) => problems.push(`page error: ${error.message}`));
  page.on('console', (message) => {
    if (message.type() === 'error') problems.push(`console: ${message.text()}`);
  });
  await page.addInitScript({
    content: `(${installScriptedBridge.toString()})(window, ${JSON.stringify(script)});
      window.__CSP_VIOLATIONS__ = [];
      document.addEventListener('securitypolicyviolation', function (event) {
        window.__CSP_VIOLATIONS__.push(event.violatedDirective + ' ' + event.blockedURI);
      });`,
  });
  await page.goto(`${session.server.origin}/`);

  const bridge: OpenedPage['bridge'] = {
    commands: () => page.evaluate(() => window.__ZORVEK_SCRIPT__.commands()),
    calls: (command) =>
      page.evaluate(
        (name) => window.__ZORVEK_SCRIPT__.calls.filter((call) => call.command === name).map((call) => call.args),
        command,
      ),
    resolve: (command, value) =>
      page.evaluate(([name, result]) => window.__ZORVEK_SCRIPT__.resolve(name as string, result), [command, value] as const),
    reject: (command, error) =>
      page.evaluate(([name, reason]) => window.__ZORVEK_SCRIPT__.reject(name as string, reason), [command, error] as const),
    emit: (event, payload) =>
      page.evaluate(([name, body]) => window.__ZORVEK_SCRIPT__.emit(name as string, body), [event, payload] as const),
    pending: (command) => page.evaluate((name) => window.__ZORVEK_SCRIPT__.pending(name), command),
  };
  return { page, problems, bridge };
}

// Every problem the page ran into, violations of the content security policy included.
export async function pageProblems(opened: OpenedPage): Promise<string[]> {
  const violations = await opened.page.evaluate(() => window.__CSP_VIOLATIONS__);
  return [...opened.problems, ...violations.map((violation) => `csp: ${violation}`)];
}

export async function saveScreenshot(page: Page, name: string): Promise<string> {
  await mkdir(artifactDir, { recursive: true });
  const file = path.join(artifactDir, name);
  await page.screenshot({ path: file, fullPage: true });
  return file;
}
