import { describe, expect, it, vi } from 'vitest';
import * as api from '../../launcherApi';
import { installScriptedBridge } from '../support/scriptedBridge';
import { settings, status } from '../support/records';

function recordingBridge(result: unknown = null) {
  const invoke = vi.fn((_command: string, _args: object) => Promise.resolve(result));
  window.__ZORVEK_BRIDGE__ = { invoke, transformCallback: vi.fn(() => 7) };
  return invoke;
}

describe('command wrappers', () => {
  // Every command without arguments goes out with an empty object, never undefined.
  it.each([
    [api.getAppInfo, 'get_app_info'],
    [api.getCoreStatus, 'get_core_status'],
    [api.initializeLauncher, 'initialize_launcher'],
    [api.checkForUpdates, 'check_for_updates'],
    [api.downloadAndApplyUpdate, 'download_and_apply_update'],
    [api.repairInstallation, 'repair_installation'],
    [api.cancelCurrentOperation, 'cancel_current_operation'],
    [api.retryLastOperation, 'retry_last_operation'],
    [api.getSettings, 'get_settings'],
    [api.getUpdateHistory, 'get_update_history'],
    [api.getRepairHistory, 'get_repair_history'],
    [api.getNews, 'get_news'],
    [api.openLogsFolder, 'open_logs_folder'],
    [api.exportDiagnostics, 'export_diagnostics'],
    [api.clearDownloadCache, 'clear_download_cache'],
    [api.checkLauncherUpdate, 'check_launcher_update'],
    [api.installLauncherUpdate, 'install_launcher_update'],
    [api.getAuthSession, 'get_auth_session'],
    [api.logoutAccount, 'logout_account'],
    [api.getServerDirectory, 'get_server_directory'],
  ])('%o sends %s with {}', async (wrapper, command) => {
    const invoke = recordingBridge();
    await wrapper();
    expect(invoke).toHaveBeenCalledTimes(1);
    expect(invoke.mock.calls[0]).toEqual([command, {}]);
  });

  it.each([
    ['offline play, without server keys', () => api.launchGameWithMode('offline_ready'), 'launch_game_with_mode', { playMode: 'offline_ready' }],
    ['online play', () => api.launchGameWithMode('online', 'sa-1', 'ch-2'), 'launch_game_with_mode', { playMode: 'online', serverId: 'sa-1', channelId: 'ch-2' }],
    ['sign-in, untrimmed', () => api.loginAccount(' player ', 'secret-pass'), 'login_account', { loginId: ' player ', password: 'secret-pass' }],
    ['registration', () => api.registerAccount('player', 'short'), 'register_account', { loginId: 'player', password: 'short' }],
    ['saving settings', () => api.saveSettings(settings()), 'save_settings', { settings: settings() }],
  ])('%s sends exactly its argument object', async (_name, call, command, args) => {
    const invoke = recordingBridge();
    await call();
    const [sentCommand, sentArgs] = invoke.mock.calls[0];
    expect(sentCommand).toBe(command);
    // Key for key: an absent value must be left out, not sent as undefined.
    expect(Object.keys(sentArgs).sort()).toEqual(Object.keys(args).sort());
    expect(sentArgs).toEqual(args);
  });

  it('passes results and rejections through as they came', async () => {
    const check = { plan: { update_required: false }, status: status() };
    installScriptedBridge(window, {
      answers: {
        check_for_updates: { value: check },
        download_and_apply_update: { error: 'Outra operacao do launcher ja esta em andamento.' },
      },
    });
    await expect(api.checkForUpdates()).resolves.toEqual(check);
    await expect(api.downloadAndApplyUpdate()).rejects.toBe(
      'Outra operacao do launcher ja esta em andamento.',
    );
  });

  it('rejects, rather than throws, when the page runs without its host', async () => {
    const pending = api.getAppInfo();
    await expect(pending).rejects.toThrow('Launcher bridge is not available');
  });
});

describe('event subscriptions', () => {
  it('listens with a lasting callback and passes only the payload on', async () => {
    const control = installScriptedBridge(window);
    const received: unknown[] = [];
    const transform = vi.spyOn(window.__ZORVEK_BRIDGE__!, 'transformCallback');

    await api.subscribeStatusChanged((payload) => received.push(payload));

    expect(transform).toHaveBeenCalledWith(expect.any(Function), false);
    const handler = transform.mock.results[0].value as number;
    expect(control.calls).toEqual([
      {
        command: 'plugin:event|listen',
        args: { event: 'launcher://status-changed', target: { kind: 'Any' }, handler },
      },
    ]);
    const withError = status({ lastError: { code: 'DATABASE', message: 'm', diagnosticMessage: 'd', operation: 'o', retryable: true } });
    control.emit('launcher://status-changed', withError);
    control.emit('launcher://status-changed', status());
    expect(received).toEqual([withError, status()]);
  });

  it.each([
    [api.subscribeUpdateProgress, 'launcher://update-progress'],
    [api.subscribeOperationFailed, 'launcher://operation-failed'],
    [api.subscribeSelfUpdateStatus, 'launcher://self-update-status'],
    [api.subscribeSelfUpdateProgress, 'launcher://self-update-progress'],
  ])('%o follows %s', async (subscribe, event) => {
    const control = installScriptedBridge(window);
    const received: unknown[] = [];
    await subscribe((payload: unknown) => received.push(payload));
    control.emit(event, { n: 1 });
    control.emit('launcher://status-changed', { n: 2 });
    expect(received).toEqual([{ n: 1 }]);
  });

  it('drops an emission that carries no record', async () => {
    const control = installScriptedBridge(window);
    const received: unknown[] = [];
    await api.subscribeStatusChanged((payload: unknown) => received.push(payload));
    for (const payload of [null, undefined, 'ready', 42, true, [status()]]) {
      control.emit('launcher://status-changed', payload);
    }
    control.emit('launcher://status-changed', status());
    expect(received).toEqual([status()]);
  });

  it('unsubscribes page side first, then tells the native side and waits for it', async () => {
    const order: string[] = [];
    let finishUnlisten = () => {};
    window.__ZORVEK_BRIDGE__ = {
      transformCallback: () => 3,
      invoke: (command: string, args: object) => {
        order.push(`${command} ${JSON.stringify(args)}`);
        if (command === 'plugin:event|listen') return Promise.resolve(41);
        return new Promise<unknown>((resolve) => {
          finishUnlisten = () => resolve(null);
        });
      },
    };
    window.__ZORVEK_EVENTS__ = {
      unregisterListener: (event: string, eventId: number) => order.push(`unregister ${event} ${eventId}`),
    };

    const unsubscribe = await api.subscribeOperationFailed(() => {});
    let settled = false;
    const done = unsubscribe().then(() => {
      settled = true;
    });
    await Promise.resolve();
    expect(order.slice(1)).toEqual([
      'unregister launcher://operation-failed 41',
      'plugin:event|unlisten {"event":"launcher://operation-failed","eventId":41}',
    ]);
    expect(settled).toBe(false);
    finishUnlisten();
    await done;
    expect(settled).toBe(true);
  });

  it('rejects when the native side refuses the subscription', async () => {
    window.__ZORVEK_BRIDGE__ = {
      transformCallback: () => 1,
      invoke: () => Promise.reject('plugin:event|listen not allowed'),
    };
    await expect(api.subscribeStatusChanged(() => {})).rejects.toBe('plugin:event|listen not allowed');
  });
});
