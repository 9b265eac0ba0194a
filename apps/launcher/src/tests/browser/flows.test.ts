import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import { SELF_UPDATE_CHECK_TIME_LIMIT_MS, SELF_UPDATE_CHECK_TIMED_OUT } from '../../startup';
import {
  happyAnswers,
  progress,
  settings,
  signedIn,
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
    const area = page.getByLabel('Progresso da atualização', { exact: true });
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
