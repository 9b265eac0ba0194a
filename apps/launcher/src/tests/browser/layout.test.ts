import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import { happyAnswers, newsItems, repairRows, selfUpdate, signedIn, updateRows } from '../support/records';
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
    // A mouse click focuses the button without marking it.
    await settingsButton.click();
    expect(await settingsButton.evaluate((button) => button === document.activeElement)).toBe(true);
    expect(await outline()).toMatch(/^none /);
    await page.getByTestId('settings-cancel-button').click();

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
