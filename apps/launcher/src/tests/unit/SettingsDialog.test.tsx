import { fireEvent, screen } from '@testing-library/react';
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
    expect(screen.queryByTestId('settings-dialog')).toBeNull();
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

  it('closes neither on a backdrop click nor on Escape', async () => {
    renderShell(readyModel());
    openDialog();
    await userEvent.click(screen.getByTestId('settings-backdrop'));
    await userEvent.keyboard('{Escape}');
    expect(screen.getByTestId('settings-dialog').getAttribute('aria-modal')).toBe('true');
  });
});
