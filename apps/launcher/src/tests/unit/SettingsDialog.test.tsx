import { fireEvent, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it } from 'vitest';
import { settings } from '../support/records';
import { readyModel, renderShell } from '../support/shellHarness';

const field = (testId: string) => screen.getByTestId(testId) as HTMLInputElement;
const openDialog = () => fireEvent.click(screen.getByTestId('settings-button'));

describe('settings dialog', () => {
  it('edits a copy taken when it opens; closing drops the edits', async () => {
    const user = userEvent.setup({ delay: null });
    renderShell(readyModel());
    openDialog();
    expect(field('settings-update-base-url').value).toBe('http://127.0.0.1:7878');
    expect((screen.getByTestId('settings-update-channel') as HTMLSelectElement).value).toBe('stable');
    expect(field('settings-max-parallel-downloads').value).toBe('4');
    expect(field('settings-request-timeout').value).toBe('30');
    expect([field('settings-close-launcher-on-play').checked, field('settings-allow-offline-play').checked]).toEqual([false, true]);

    for (const closer of ['settings-cancel-button', 'settings-close-button']) {
      await user.clear(field('settings-update-base-url'));
      await user.type(field('settings-update-base-url'), 'http://localhost:9999');
      await user.click(screen.getByTestId(closer));
      expect(screen.queryByTestId('settings-dialog')).toBeNull();
      openDialog();
      expect(field('settings-update-base-url').value).toBe('http://127.0.0.1:7878');
    }
  });

  it('saves the whole edited copy, the hidden install folder included, and closes on success', async () => {
    const user = userEvent.setup({ delay: null });
    const { controller } = renderShell(readyModel());
    openDialog();
    await user.clear(field('settings-update-base-url'));
    await user.type(field('settings-update-base-url'), 'http://localhost:7878');
    await user.selectOptions(screen.getByTestId('settings-update-channel'), 'development');
    await user.clear(field('settings-max-parallel-downloads'));
    await user.type(field('settings-max-parallel-downloads'), '8');
    await user.click(field('settings-close-launcher-on-play'));
    await user.click(field('settings-allow-offline-play'));
    await user.click(screen.getByTestId('settings-save-button'));

    expect(controller.saveSettings).toHaveBeenCalledWith(
      settings({
        update_base_url: 'http://localhost:7878',
        update_channel: 'development',
        max_parallel_downloads: 8,
        close_launcher_on_play: true,
        allow_offline_play: false,
      }),
    );
    await waitFor(() => expect(screen.queryByTestId('settings-dialog')).toBeNull());
  });

  it('stays open with its edits when the save fails', async () => {
    const user = userEvent.setup({ delay: null });
    const { controller } = renderShell(readyModel());
    controller.saveSettings.mockResolvedValueOnce(false);
    openDialog();
    fireEvent.change(field('settings-request-timeout'), { target: { value: '45' } });
    await user.click(screen.getByTestId('settings-save-button'));
    expect(controller.saveSettings).toHaveBeenCalledWith(settings({ request_timeout_seconds: 45 }));
    expect(field('settings-request-timeout').value).toBe('45');
  });

  it('stores and shows 0 for an emptied number field', async () => {
    const user = userEvent.setup({ delay: null });
    renderShell(readyModel());
    openDialog();
    await user.clear(field('settings-max-parallel-downloads'));
    expect(field('settings-max-parallel-downloads').value).toBe('0');
  });

  it.each([
    ['saving-settings', ['Salvando...', true], ['Limpar cache', false]],
    ['clearing-cache', ['Salvar configurações', false], ['Limpando...', true]],
    ['updating', ['Salvar configurações', false], ['Limpar cache', false]],
  ] as const)('while %s: save %j, cache %j', (operation, save, cache) => {
    renderShell(readyModel({ operation }));
    openDialog();
    const state = (testId: string) => {
      const button = screen.getByTestId(testId) as HTMLButtonElement;
      return [button.textContent, button.disabled];
    };
    expect(state('settings-save-button')).toEqual(save);
    expect(state('clear-cache-button')).toEqual(cache);
    expect(state('settings-cancel-button')[1]).toBe(false);
  });

  it('clears the cache and stays open', async () => {
    const { controller } = renderShell(readyModel());
    openDialog();
    await userEvent.click(screen.getByTestId('clear-cache-button'));
    expect(controller.clearDownloadCache).toHaveBeenCalledTimes(1);
    expect(screen.getByTestId('settings-dialog')).toBeTruthy();
  });

  it('closes on the engine\'s cancel (Escape), not on a backdrop click', async () => {
    const { controller } = renderShell(readyModel());
    openDialog();
    await userEvent.click(screen.getByTestId('settings-backdrop'));
    expect(screen.getByTestId('settings-dialog').hasAttribute('open')).toBe(true);

    const cancel = new Event('cancel', { cancelable: true });
    fireEvent(screen.getByTestId('settings-dialog'), cancel);
    expect(cancel.defaultPrevented).toBe(true);
    expect(screen.queryByTestId('settings-dialog')).toBeNull();
    expect(document.activeElement).toBe(screen.getByTestId('settings-button'));
    expect(controller.saveSettings).not.toHaveBeenCalled();
  });

  it.each([
    ['settings-update-base-url', '', 'A URL de atualização não pode ficar vazia.'],
    ['settings-update-base-url', 'servidor local', 'Informe uma URL válida para o servidor de atualização.'],
    ['settings-max-parallel-downloads', '17', 'Downloads paralelos devem ficar entre 1 e 16.'],
    ['settings-max-parallel-downloads', '2.5', 'Downloads paralelos devem ser um número inteiro.'],
    ['settings-request-timeout', '301', 'O tempo limite deve ficar entre 1 e 300 segundos.'],
  ])('checks %s = %j itself and says so inside the dialog', async (testId, value, message) => {
    const user = userEvent.setup({ delay: null });
    const { controller } = renderShell(readyModel());
    openDialog();
    expect(screen.getByTestId('settings-messages').textContent).toBe('');
    fireEvent.change(field(testId), { target: { value } });
    await user.click(screen.getByTestId('settings-save-button'));

    expect(screen.getByTestId('settings-messages').textContent).toBe(message);
    expect(field(testId).getAttribute('aria-invalid')).toBe('true');
    expect(controller.saveSettings).not.toHaveBeenCalled();
    expect(screen.queryByTestId('error-panel')).toBeNull();
  });

  it('shows the refusal of a save inside the dialog as well as in the error panel', async () => {
    const user = userEvent.setup({ delay: null });
    const refusal = {
      code: 'CONFIG_INVALID',
      message: 'Informe apenas a origem do servidor, sem caminho, consulta ou fragmento.',
      diagnosticMessage: 'frontend settings validation failed',
      operation: 'save_settings',
      retryable: true,
    };
    // An earlier refusal still in the model is not this dialog's: it is not repeated when it opens.
    const { controller, show } = renderShell(readyModel({ commandError: refusal }));
    controller.saveSettings.mockImplementation(async () => {
      show(readyModel({ commandError: refusal }));
      return false;
    });
    openDialog();
    expect(screen.getByTestId('settings-messages').textContent).toBe('');

    fireEvent.change(field('settings-update-base-url'), { target: { value: 'http://127.0.0.1:7878/updates' } });
    await user.click(screen.getByTestId('settings-save-button'));
    expect(screen.getByTestId('settings-messages').textContent).toBe(refusal.message);
    expect(screen.getByTestId('error-panel').textContent).toContain(refusal.message);
    expect(screen.getByTestId('settings-dialog')).toBeTruthy();

    // An error of another operation is not a refusal of the save.
    show(readyModel({ commandError: { ...refusal, operation: 'clearing-cache', message: 'Cache ocupado.' } }));
    expect(screen.getByTestId('settings-messages').textContent).toBe('');
  });
});
