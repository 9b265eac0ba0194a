import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import {
  happyAnswers,
  newsItems,
  repairRows,
  selfUpdate,
  signedIn,
  updateRequiredStatus,
  updateRows,
} from '../support/records';
import { textContrast } from './contrast';
import {
  openLauncher,
  pageProblems,
  saveScreenshot,
  startBrowserSession,
  type BrowserSession,
  type OpenedPage,
} from './browserHarness';

let session: BrowserSession;
let opened: OpenedPage | undefined;

beforeAll(async () => {
  session = await startBrowserSession();
});

afterAll(async () => {
  await session?.close();
});

afterEach(async () => {
  if (opened) {
    expect(await pageProblems(opened)).toEqual([]);
    await opened.page.close();
    opened = undefined;
  }
});

async function openReady(width: number, height = 720, answers = happyAnswers()) {
  opened = await openLauncher(session, { answers }, { width, height });
  await opened.page.getByTestId('launcher-shell').waitFor();
  return opened.page;
}

const columns = (page: OpenedPage['page'], selector: string) =>
  page.locator(selector).evaluate((element) => getComputedStyle(element).gridTemplateColumns.split(' ').length);

describe('layout', () => {
  it.each([
    [980, 1, 1],
    [981, 4, 2],
  ])('at %i px the content grid has %i columns and the hero band %i', async (width, content, hero) => {
    const page = await openReady(width);
    expect(await columns(page, '.content-grid')).toBe(content);
    expect(await columns(page, '.hero-band')).toBe(hero);
  });

  it('keeps the frame 1280 px wide and centred on a wide screen', async () => {
    const page = await openReady(1600);
    const box = await page.getByTestId('launcher-frame').boundingBox();
    expect(box?.width).toBe(1280);
    expect(box && Math.abs(box.x - (1600 - 1280) / 2)).toBeLessThanOrEqual(1);
  });

  it('marks keyboard focus with the blue outline, and not a mouse click', async () => {
    const page = await openReady(1280);
    const settingsButton = page.getByTestId('settings-button');
    const outline = () => settingsButton.evaluate((button) => {
      const style = getComputedStyle(button);
      return `${style.outlineStyle} ${style.outlineWidth} ${style.outlineColor} ${style.outlineOffset}`;
    });
    // Opened and closed with the mouse, the dialog hands focus back to the button without marking it.
    await settingsButton.click();
    await page.getByTestId('settings-cancel-button').click();
    expect(await settingsButton.evaluate((button) => button === document.activeElement)).toBe(true);
    expect(await outline()).toMatch(/^none /);

    await page.getByTestId('logs-button').focus();
    await page.keyboard.press('Shift+Tab');
    expect(await settingsButton.evaluate((button) => button === document.activeElement)).toBe(true);
    expect(await outline()).toBe('solid 3px rgb(142, 209, 255) 3px');
  });

  it('keeps a screenshot of the ready screen', async () => {
    const page = await openReady(1280, 720, happyAnswers({
      get_auth_session: { value: signedIn('player_one') },
      get_news: { value: newsItems(3) },
      get_update_history: { value: updateRows(3) },
      get_repair_history: { value: repairRows(2) },
      check_launcher_update: { value: selfUpdate() },
    }));
    const file = await saveScreenshot(page, 'launcher-ready-1280x720.png');
    const { size } = await import('node:fs/promises').then((fs) => fs.stat(file));
    expect(size).toBeGreaterThan(10_000);
    expect(await page.getByTestId('play-button').isEnabled()).toBe(true);
  });
});

describe('legibility', () => {
  const AA = 4.5;

  it('draws every select as its own field, its text and its options readable', async () => {
    const page = await openReady(1280);
    await page.getByTestId('settings-button').click();
    for (const testId of ['server-select', 'settings-update-channel']) {
      const select = page.getByTestId(testId);
      // The engine's native field would draw its own light colours under the page's light text.
      expect(await select.evaluate((node) => getComputedStyle(node).appearance), testId).toBe('none');
      expect((await textContrast(select)).ratio, testId).toBeGreaterThanOrEqual(AA);
      const option = select.locator('option').first();
      expect((await textContrast(option)).ratio, `${testId} option`).toBeGreaterThanOrEqual(AA);
    }
  });

  it('keeps the label of every light button readable on the gold hover', async () => {
    const page = await openReady(1280, 720, happyAnswers({
      initialize_launcher: { value: updateRequiredStatus({ targetVersion: '1.0.0' }) },
      check_launcher_update: { value: selfUpdate({ state: 'available', updateAvailable: true, availableVersion: '0.2.0' }) },
    }));
    const buttons = [
      'settings-button', 'logs-button', 'diagnostics-button', 'check-launcher-update-button',
      'install-launcher-update-button', 'check-updates-button', 'download-update-button', 'repair-button',
      'refresh-servers-button',
    ];
    for (const testId of buttons) {
      const button = page.getByTestId(testId);
      const resting = await textContrast(button);
      expect(resting.ratio, `${testId} at rest`).toBeGreaterThanOrEqual(AA);
      await button.hover();
      const hovered = await textContrast(button);
      // The hover is the gold fill; its label turns dark.
      expect(hovered.background.slice(0, 3), testId).toEqual([255, 215, 134]);
      expect(hovered.ratio, `${testId} hovered`).toBeGreaterThanOrEqual(AA);
    }
  });

  it('marks keyboard focus on every control of the screen and of the dialog', async () => {
    const page = await openReady(1280, 720, happyAnswers({ initialize_launcher: { value: updateRequiredStatus({ targetVersion: '1.0.0' }) } }));
    const focusedMarks = async () => {
      const seen = new Map<string, string>();
      for (let step = 0; step < 40; step++) {
        await page.keyboard.press('Tab');
        const focused = await page.evaluate(() => {
          const node = document.activeElement as HTMLElement | null;
          if (!node || node === document.body) return null;
          const style = getComputedStyle(node);
          const name = node.dataset.testid ?? `${node.tagName.toLowerCase()} ${node.textContent?.trim()}`;
          return { name, mark: `${style.outlineStyle} ${style.outlineWidth} ${style.outlineColor}` };
        });
        if (focused) seen.set(focused.name, focused.mark);
      }
      return seen;
    };

    const screenMarks = await focusedMarks();
    for (const testId of ['settings-button', 'check-updates-button', 'repair-button', 'login-id-input', 'server-select']) {
      expect(screenMarks.has(testId), testId).toBe(true);
    }
    for (const [name, mark] of screenMarks) expect(mark, name).toBe('solid 3px rgb(142, 209, 255)');

    await page.getByTestId('settings-button').focus();
    await page.keyboard.press('Enter');
    await page.getByTestId('settings-dialog').waitFor();
    const dialogMarks = await focusedMarks();
    expect([...dialogMarks.keys()].sort()).toEqual([
      'clear-cache-button', 'settings-allow-offline-play', 'settings-cancel-button', 'settings-close-button',
      'settings-close-launcher-on-play', 'settings-max-parallel-downloads', 'settings-request-timeout',
      'settings-save-button', 'settings-update-base-url', 'settings-update-channel',
    ]);
    for (const [name, mark] of dialogMarks) expect(mark, name).toBe('solid 3px rgb(142, 209, 255)');
  });
});
