import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import { SELF_UPDATE_CHECK_TIME_LIMIT_MS, SELF_UPDATE_CHECK_TIMED_OUT } from '../../startup';
import {
  happyAnswers,
  progress,
  settings,
  signedIn,
  signedOut,
  status,
  updateRequiredStatus,
} from '../support/records';
import {
  openLauncher,
  pageProblems,
  startBrowserSession,
  type BrowserSession,
  type OpenedPage,
} from './browserHarness';

const HELD = { hold: true } as const;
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
    // Nothing the page did may have tripped the content security policy or thrown.
    expect(await pageProblems(opened)).toEqual([]);
    await opened.page.close();
    opened = undefined;
  }
});

async function open(answers: Parameters<typeof happyAnswers>[0] = {}) {
  opened = await openLauncher(session, { answers: happyAnswers(answers) });
  return opened;
}

describe('the production build in Chromium', () => {
  it('starts up to the ready screen under the strict content security policy', async () => {
    const { page, bridge } = await open();
    await page.getByTestId('launcher-shell').waitFor();
    expect(await page.title()).toBe('Zorvek Online Launcher');
    expect(await page.getAttribute('html', 'lang')).toBe('pt-BR');
    expect(await page.locator('script').count()).toBe(1);
    expect(await page.locator('link[rel="stylesheet"]').count()).toBe(1);
    expect(await page.getByTestId('launcher-state').textContent()).toBe('Pronto para jogar');
    expect((await bridge.commands()).slice(0, 5)).toEqual([
      'get_app_info',
      'get_settings',
      'check_launcher_update',
      'initialize_launcher',
      'get_news',
    ]);
  });

  it('shows the transfer line of the progress events during an update', async () => {
    const { page, bridge } = await open({
      initialize_launcher: { value: updateRequiredStatus() },
      download_and_apply_update: HELD,
    });
    await page.getByTestId('download-update-button').click();
    await expect.poll(() => bridge.pending('download_and_apply_update')).toBe(1);
    expect(await page.getByTestId('launcher-operation').textContent()).toBe('atualização em andamento');

    expect(await bridge.emit('launcher://update-progress', progress({ files_completed: 1, current_file: 'bin/game' }))).toBe(1);
    await bridge.emit('launcher://update-progress', progress());
    const area = page.locator('.progress-area');
    expect(await page.getByLabel('Progresso da atualização', { exact: true }).evaluate((bar) => bar.tagName)).toBe('PROGRESS');
    await expect.poll(() => area.locator('p').textContent()).toBe(
      '2.0 MiB/s · 1min 5s · arquivos 3/12 · data/level1.pak',
    );
    expect(await area.locator('strong').textContent()).toBe('25%');
    expect(await area.locator('progress').evaluate((bar) => (bar as HTMLProgressElement).value)).toBe(25);

    await bridge.resolve('download_and_apply_update', status({ installedVersion: '1.1.0' }));
    await expect.poll(() => page.getByTestId('launcher-notice').locator('p').textContent()).toBe(
      'Atualização aplicada.',
    );
    expect(await area.locator('span').textContent()).toBe('Sem download ativo');
  });

  it('keeps the page busy with the download while a cancel comes and goes', async () => {
    const { page, bridge } = await open({
      initialize_launcher: { value: updateRequiredStatus() },
      download_and_apply_update: HELD,
      cancel_current_operation: { value: updateRequiredStatus({ state: 'downloading' }) },
    });
    await page.getByTestId('download-update-button').click();
    await page.getByTestId('cancel-update-button').click();
    await expect.poll(() => bridge.commands()).toContain('cancel_current_operation');

    // The cancel has returned; the download it asked to stop has not.
    await expect.poll(() => page.getByTestId('launcher-operation').textContent()).toBe('atualização em andamento');
    for (const testId of ['check-updates-button', 'repair-button', 'download-update-button', 'play-button', 'logs-button']) {
      expect(await page.getByTestId(testId).isDisabled(), testId).toBe(true);
    }
    expect(await page.getByTestId('cancel-update-button').isEnabled()).toBe(true);

    await bridge.resolve('download_and_apply_update', updateRequiredStatus());
    await expect.poll(() => page.getByTestId('launcher-operation').textContent()).toBe('sem operação ativa');
    expect(await page.getByTestId('check-updates-button').isEnabled()).toBe(true);
  });

  it('starts without the launcher update check when it never answers', async () => {
    const started = Date.now();
    const { page, bridge } = await open({ check_launcher_update: HELD });
    await page.getByTestId('launcher-loading').waitFor();
    await page.getByTestId('launcher-shell').waitFor({ timeout: SELF_UPDATE_CHECK_TIME_LIMIT_MS + 10_000 });
    expect(Date.now() - started).toBeGreaterThanOrEqual(SELF_UPDATE_CHECK_TIME_LIMIT_MS - 500);
    expect(await bridge.commands()).toContain('initialize_launcher');
    const panel = page.getByTestId('self-update-panel');
    expect(await panel.getAttribute('class')).toBe('self-update-panel danger');
    expect(await panel.locator('p').nth(1).textContent()).toBe(SELF_UPDATE_CHECK_TIMED_OUT);
  });
});

describe('forms in Chromium', () => {
  it('lets the form check stop a 9-character password, while registration hands it over', async () => {
    const { page, bridge } = await open({ register_account: { value: signedIn('player_one') } });
    await page.getByTestId('login-id-input').pressSequentially('player_one');
    await page.getByTestId('password-input').pressSequentially('123456789');
    expect(await page.getByTestId('login-button').isEnabled()).toBe(true);

    await page.getByTestId('login-button').click();
    expect(await page.getByTestId('password-input').evaluate((input) => (input as HTMLInputElement).validity.tooShort)).toBe(true);
    await page.getByTestId('password-input').press('Enter');
    expect(await bridge.commands()).not.toContain('login_account');

    await page.getByTestId('register-button').click();
    await page.getByTestId('session-status').waitFor();
    expect(await bridge.calls('register_account')).toEqual([{ loginId: 'player_one', password: '123456789' }]);
    expect(await page.getByTestId('launcher-notice').locator('p').textContent()).toBe('Sessão iniciada.');
  });

  it('refuses an update address with a path, stays open, then saves a good one', async () => {
    const { page, bridge } = await open({ save_settings: { value: status() } });
    await page.getByTestId('settings-button').click();
    const address = page.getByTestId('settings-update-base-url');

    // Out of range for the number field: the browser's own check stops the save.
    await page.getByTestId('settings-max-parallel-downloads').fill('17');
    await page.getByTestId('settings-save-button').click();
    expect(await page.getByTestId('settings-max-parallel-downloads').evaluate((input) => (input as HTMLInputElement).validity.rangeOverflow)).toBe(true);
    expect(await page.getByTestId('error-panel').count()).toBe(0);
    await page.getByTestId('settings-max-parallel-downloads').fill('6');

    await address.fill('http://127.0.0.1:7878/updates');
    await page.getByTestId('settings-save-button').click();
    const error = page.getByTestId('error-panel');
    await error.waitFor();
    expect(await error.locator('.technical-code').textContent()).toBe('Código CONFIG_INVALID · Operação save_settings');
    expect(await error.locator('p').first().textContent()).toBe(
      'Informe apenas a origem do servidor, sem caminho, consulta ou fragmento.',
    );
    expect(await page.getByTestId('settings-dialog').isVisible()).toBe(true);
    expect(await bridge.commands()).not.toContain('save_settings');

    await address.fill('http://127.0.0.1:7878');
    await address.press('Enter');
    await page.getByTestId('settings-dialog').waitFor({ state: 'detached' });
    expect(await page.getByTestId('launcher-notice').locator('p').textContent()).toBe('Configurações salvas.');
    expect(await page.getByTestId('error-panel').count()).toBe(0);
    expect(await bridge.calls('save_settings')).toEqual([
      { settings: settings({ max_parallel_downloads: 6 }) },
    ]);
  });
});

describe('online play in Chromium', () => {
  it('brings the sign-in form back, with the failure, when a launch ends signed out', async () => {
    const refused = 'UPDATE_SERVER_UNAVAILABLE: Sessão expirada. Entre novamente.';
    const { page, bridge } = await open({
      get_auth_session: [{ value: signedIn('player_one') }, { value: signedOut() }],
      launch_game_with_mode: HELD,
      login_account: { value: signedIn('player_one') },
    });
    await page.getByTestId('session-status').waitFor();
    await page.getByTestId('play-button').click();
    await expect.poll(() => bridge.pending('launch_game_with_mode')).toBe(1);
    // As the shell does: the failure event first, then the command's rejection in the same words.
    expect(
      await bridge.emit('launcher://operation-failed', {
        code: 'UPDATE_SERVER_UNAVAILABLE',
        message: 'Sessão expirada. Entre novamente.',
        diagnosticMessage: 'HTTP 401: Refresh [REDACTED] is not valid. [REDACTED]',
        operation: 'core.post',
        retryable: false,
      }),
    ).toBe(1);
    await bridge.reject('launch_game_with_mode', refused);

    await page.getByTestId('login-form').waitFor();
    expect(await page.getByTestId('session-status').count()).toBe(0);
    expect(await page.getByTestId('error-panel').locator('p').first().textContent()).toBe(refused);
    expect(await page.getByTestId('play-button').isDisabled()).toBe(true);

    // The way back: signing in again.
    await page.getByTestId('login-id-input').pressSequentially('player_one');
    await page.getByTestId('password-input').pressSequentially('long-enough-password');
    await page.getByTestId('login-button').click();
    await page.getByTestId('session-status').waitFor();
    expect(await page.getByTestId('play-button').isEnabled()).toBe(true);
  });
});

describe('the settings dialog as a modal in Chromium', () => {
  const inDialog = (page: OpenedPage['page']) =>
    page.evaluate(() => {
      const node = document.activeElement as HTMLElement | null;
      return {
        inside: Boolean(node?.closest('[data-testid="settings-dialog"]')),
        name: node?.dataset.testid ?? node?.tagName ?? null,
      };
    });

  it('takes focus, keeps Tab inside, leaves the page inert, and gives focus back on Escape', async () => {
    const { page } = await open({ get_auth_session: { value: signedIn('player_one') } });
    const settingsButton = page.getByTestId('settings-button');
    await settingsButton.focus();
    await page.keyboard.press('Enter');
    await page.getByTestId('settings-dialog').waitFor();
    expect((await inDialog(page)).inside).toBe(true);

    // The page behind can be neither focused nor clicked.
    const play = page.getByTestId('play-button');
    expect(await play.isEnabled()).toBe(true);
    expect(await play.evaluate((button) => { (button as HTMLElement).focus(); return document.activeElement === button; })).toBe(false);
    const box = (await play.boundingBox())!;
    expect(await page.evaluate(([x, y]) => document.elementFromPoint(x, y)?.closest('[data-testid="play-button"]') ?? null, [box.x + box.width / 2, box.y + box.height / 2])).toBeNull();

    // Round the dialog's ten controls and on, both ways.
    const forward: string[] = [];
    for (let step = 0; step < 12; step++) {
      await page.keyboard.press('Tab');
      const focused = await inDialog(page);
      expect(focused.inside, `Tab ${step + 1} reached ${focused.name}`).toBe(true);
      forward.push(focused.name!);
    }
    expect(new Set(forward).size).toBe(10);
    expect(forward.slice(10)).toEqual(forward.slice(0, 2));
    for (let step = 0; step < 12; step++) {
      await page.keyboard.press('Shift+Tab');
      expect((await inDialog(page)).inside, `Shift+Tab ${step + 1}`).toBe(true);
    }

    await page.keyboard.press('Escape');
    await page.getByTestId('settings-dialog').waitFor({ state: 'detached' });
    expect(await settingsButton.evaluate((button) => button === document.activeElement)).toBe(true);
    // The page behind is usable again.
    await play.focus();
    expect(await play.evaluate((button) => button === document.activeElement)).toBe(true);
  });

  it.each([
    [1280, 720],
    [960, 540],
  ])('shows a refused save inside the dialog, on screen at %i x %i, and in the error panel', async (width, height) => {
    opened = await openLauncher(session, { answers: happyAnswers() }, { width, height });
    const { page, bridge } = opened;
    await page.getByTestId('settings-button').click();
    const messages = page.getByTestId('settings-messages');
    const onScreen = async () => {
      const box = (await messages.boundingBox())!;
      const dialog = (await page.getByTestId('settings-dialog').boundingBox())!;
      return (
        box.height > 0 && box.y >= 0 && box.y + box.height <= height &&
        box.y >= dialog.y && box.y + box.height <= dialog.y + dialog.height
      );
    };

    // The form's own check: no message of the web view's, in whatever language.
    await page.getByTestId('settings-max-parallel-downloads').fill('0');
    await page.getByTestId('settings-update-base-url').press('Enter');
    expect(await messages.textContent()).toBe('Downloads paralelos devem ficar entre 1 e 16.');
    expect(await onScreen()).toBe(true);
    expect(await page.getByTestId('error-panel').count()).toBe(0);
    await page.getByTestId('settings-max-parallel-downloads').fill('4');

    // The page's origin rules: the same message in the dialog and in the error panel behind it.
    const refusal = 'Informe apenas a origem do servidor, sem caminho, consulta ou fragmento.';
    await page.getByTestId('settings-update-base-url').fill('http://127.0.0.1:7878/updates');
    await page.getByTestId('settings-update-base-url').press('Enter');
    await expect.poll(() => messages.textContent()).toBe(refusal);
    expect(await onScreen()).toBe(true);
    expect(await page.getByTestId('error-panel').locator('p').first().textContent()).toBe(refusal);
    expect(await bridge.commands()).not.toContain('save_settings');
  });
});

describe('panel fallbacks in Chromium', () => {
  it('shows a readable line for a state outside the table while the rest works on', async () => {
    const { page, bridge } = await open({ save_settings: { value: status() } });
    await page.getByTestId('launcher-shell').waitFor();
    // An emission without a record changes nothing.
    await bridge.emit('launcher://status-changed', null);
    await bridge.emit('launcher://self-update-status', 'up_to_date');
    expect(await page.getByTestId('launcher-state').textContent()).toBe('Pronto para jogar');
    await bridge.emit('launcher://status-changed', status({ state: 'hibernating' as never }));
    const fallbacks = page.getByTestId('panel-fallback');
    await expect.poll(() => fallbacks.allTextContents()).toEqual([
      'Não foi possível mostrar o estado da instalação: o launcher enviou dados inesperados.',
      'Não foi possível mostrar a instalação local: o launcher enviou dados inesperados.',
    ]);
    expect(await page.getByTestId('status-panel').count()).toBe(0);

    await page.getByTestId('settings-button').click();
    await page.getByTestId('settings-save-button').click();
    await page.getByTestId('settings-dialog').waitFor({ state: 'detached' });
    expect(await page.getByTestId('launcher-notice').locator('p').textContent()).toBe('Configurações salvas.');

    await bridge.emit('launcher://status-changed', status({ state: 'applying', playEnabled: false }));
    await expect.poll(() => page.getByTestId('launcher-state').textContent()).toBe('Aplicando');
    expect(await fallbacks.count()).toBe(0);
  });
});
