import { act } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { mountReadyController, settle } from '../support/controllerHarness';
import {
  coreError,
  coreStatus,
  happyAnswers,
  progress,
  repairRows,
  selfUpdate,
  serverEntry,
  servers,
  settings,
  signedIn,
  signedOut,
  status,
  updateRequiredStatus,
  updateRows,
} from '../support/records';
import type { ScriptedAnswer } from '../support/scriptedBridge';
import type { AuthSessionStatus } from '../../types';

const HELD = { hold: true } as const;
const BUSY = 'Outra operacao do launcher ja esta em andamento.';

// Starts an operation without waiting for it, as the screens do.
function start(run: () => Promise<unknown>): Promise<unknown> {
  let pending!: Promise<unknown>;
  act(() => {
    pending = run();
  });
  return pending;
}

describe('status and check operations', () => {
  it('stores the returned status, its progress and error, sets the notice and reloads the histories', async () => {
    const done = status({ installedVersion: '1.1.0', progress: null });
    const { control, controller, ready } = await mountReadyController({
      answers: happyAnswers({
        initialize_launcher: { value: updateRequiredStatus({ progress: progress() }) },
        download_and_apply_update: HELD,
        get_update_history: [{ value: [] }, { value: updateRows(2) }],
        get_repair_history: [{ value: [] }, { value: repairRows(1) }],
      }),
    });
    expect(ready().progress).toEqual(progress());

    const pending = start(controller().downloadAndApplyUpdate);
    expect(ready()).toMatchObject({ operation: 'updating', commandError: null, notice: null });

    control.resolve('download_and_apply_update', done);
    await act(() => pending);
    expect(ready()).toMatchObject({
      launcherStatus: done,
      progress: null,
      operation: null,
      commandError: null,
      notice: 'Atualização aplicada.',
      history: updateRows(2),
      repairHistory: repairRows(1),
    });
  });

  it.each([
    ['checkForUpdates', 'check_for_updates', 'checking'],
    ['retryLastOperation', 'retry_last_operation', 'retrying'],
  ] as const)('%s reads the status of the check result and sets no notice', async (operation, command, code) => {
    const checked = status({ state: 'update_required', lastError: coreError({ code: 'UPDATE_SERVER_UNAVAILABLE' }) });
    const { control, controller, ready } = await mountReadyController({
      answers: happyAnswers({ [command]: HELD }),
    });
    const pending = start(controller()[operation]);
    expect(ready().operation).toBe(code);
    control.resolve(command, { plan: { update_required: true }, status: checked });
    await act(() => pending);
    expect(ready()).toMatchObject({
      launcherStatus: checked,
      commandError: checked.lastError,
      operation: null,
      notice: null,
    });
  });

  it('turns a rejected command into a COMMAND_FAILED record under the UI code', async () => {
    const { controller, ready } = await mountReadyController({
      answers: happyAnswers({ repair_installation: { error: BUSY } }),
    });
    await act(() => controller().repairInstallation());
    expect(ready()).toMatchObject({
      operation: null,
      notice: null,
      commandError: {
        code: 'COMMAND_FAILED',
        message: BUSY,
        diagnosticMessage: BUSY,
        operation: 'repairing',
        retryable: true,
      },
    });
  });

  it('shows whichever of the failure event and the rejection arrives last', async () => {
    const { control, controller, ready } = await mountReadyController({
      answers: happyAnswers({ download_and_apply_update: HELD }),
    });
    const pending = start(controller().downloadAndApplyUpdate);
    act(() => void control.emit('launcher://operation-failed', coreError()));
    // The failure event clears the slot before the command settles.
    expect(ready()).toMatchObject({ operation: null, commandError: coreError() });

    control.reject('download_and_apply_update', 'HASH_MISMATCH: Falha na verificacao de integridade.');
    await act(() => pending);
    expect(ready().commandError).toMatchObject({ code: 'COMMAND_FAILED', operation: 'updating' });
  });
});

describe('cancel during a download', () => {
  it('keeps the page busy with the download until the download itself ends', async () => {
    const { control, controller, ready } = await mountReadyController({
      answers: happyAnswers({
        initialize_launcher: { value: updateRequiredStatus() },
        download_and_apply_update: HELD,
        cancel_current_operation: HELD,
      }),
    });
    const download = start(controller().downloadAndApplyUpdate);
    const cancel = start(controller().cancelCurrentOperation);
    expect(ready().operation).toBe('canceling');

    control.resolve('cancel_current_operation', updateRequiredStatus({ state: 'downloading' }));
    await act(() => cancel);
    expect(ready().operation).toBe('updating');
    expect(ready().notice).toBeNull();

    control.reject('download_and_apply_update', 'UPDATE_PLANNING: Nao foi possivel preparar a atualizacao.');
    await act(() => download);
    expect(ready().operation).toBeNull();
    expect(ready().commandError).toMatchObject({ operation: 'updating' });
  });

  it('keeps showing the cancel while it runs after the download has ended', async () => {
    const { control, controller, ready } = await mountReadyController({
      answers: happyAnswers({ download_and_apply_update: HELD, cancel_current_operation: HELD }),
    });
    const download = start(controller().downloadAndApplyUpdate);
    const cancel = start(controller().cancelCurrentOperation);
    control.resolve('download_and_apply_update', status());
    await act(() => download);
    expect(ready().operation).toBe('canceling');
    control.resolve('cancel_current_operation', status());
    await act(() => cancel);
    expect(ready().operation).toBeNull();
  });
});

describe('text operations', () => {
  it.each([
    ['openLogsFolder', 'open_logs_folder', '/runtime/launcher/logs', 'Pasta de logs aberta. /runtime/launcher/logs'],
    ['exportDiagnostics', 'export_diagnostics', '/runtime/launcher/diagnostics/x', 'Diagnóstico local exportado. /runtime/launcher/diagnostics/x'],
    ['clearDownloadCache', 'clear_download_cache', { removed_download_entries: 3, removed_staging_directories: 1 }, 'Cache local limpo. 3 itens e 1 staging removidos.'],
  ] as const)('%s sets its notice and leaves an error that arrived meanwhile', async (operation, command, result, notice) => {
    const { control, controller, ready } = await mountReadyController({
      answers: happyAnswers({ [command]: HELD }),
    });
    const pending = start(controller()[operation]);
    act(() => void control.emit('launcher://status-changed', status({ lastError: coreError() })));
    control.resolve(command, result);
    await act(() => pending);
    expect(ready()).toMatchObject({ notice, operation: null, commandError: coreError() });
  });
});

describe('launchGame', () => {
  const online = (overrides = {}) =>
    happyAnswers({
      get_auth_session: { value: signedIn() },
      launch_game_with_mode: { value: { started: true, processId: 42, markerFile: null, launchContextPath: null, shouldCloseLauncher: false } },
      ...overrides,
    });

  it('launches online with the selected server and channel', async () => {
    const { control, controller, ready } = await mountReadyController({ answers: online() });
    act(() => controller().selectServer('sa-1::ch-2'));
    await act(() => controller().launchGame());
    const launch = control.calls.find((call) => call.command === 'launch_game_with_mode');
    expect(launch?.args).toEqual({ playMode: 'online', serverId: 'sa-1', channelId: 'ch-2' });
    expect(ready()).toMatchObject({ notice: 'Jogo iniciado.', operation: null });
  });

  it('launches offline without preflight and without server keys', async () => {
    const { control, controller, ready } = await mountReadyController({
      answers: happyAnswers({
        initialize_launcher: { value: status({ state: 'offline_ready' }) },
        get_server_directory: { error: 'down' },
        launch_game_with_mode: { value: { started: true } },
      }),
    });
    await act(() => controller().launchGame());
    const launch = control.calls.find((call) => call.command === 'launch_game_with_mode');
    expect(launch?.args).toEqual({ playMode: 'offline_ready' });
    expect(ready().notice).toBe('Jogo iniciado.');
  });

  it.each([
    ['play is not enabled', { initialize_launcher: { value: status({ playEnabled: false }) } }],
    ['the launcher update is available', { check_launcher_update: { value: selfUpdate({ state: 'available', updateAvailable: true }) } }],
    ['the launcher update downloads', { check_launcher_update: { value: selfUpdate({ state: 'downloading' }) } }],
    ['the launcher update installs', { check_launcher_update: { value: selfUpdate({ state: 'installing' }) } }],
  ])('does nothing at all while %s', async (_name, overrides) => {
    const { control, controller, ready } = await mountReadyController({ answers: online(overrides) });
    const before = ready();
    await act(() => controller().launchGame());
    expect(control.commands()).not.toContain('launch_game_with_mode');
    expect(ready()).toBe(before);
  });

  it('does nothing at all while another operation runs', async () => {
    const { control, controller } = await mountReadyController({
      answers: online({ check_for_updates: HELD }),
    });
    start(controller().checkForUpdates);
    await act(() => controller().launchGame());
    expect(control.commands()).not.toContain('launch_game_with_mode');
  });

  it.each([
    ['signed out', { get_auth_session: { value: signedOut() } }, 'Entre para jogar online.'],
    ['the API down', { get_core_status: { error: 'down' } }, 'API do jogo indisponível.'],
    ['no servers', { get_server_directory: { value: { servers: [] } } }, 'Nenhum servidor disponível.'],
  ])('refuses online play %s with ONLINE_PLAY_BLOCKED and sends nothing', async (_name, overrides, message) => {
    const { control, controller, ready } = await mountReadyController({ answers: online(overrides) });
    await act(() => controller().launchGame());
    expect(control.commands()).not.toContain('launch_game_with_mode');
    expect(ready()).toMatchObject({
      operation: null,
      notice: null,
      commandError: {
        code: 'ONLINE_PLAY_BLOCKED',
        message,
        diagnosticMessage: 'online play preflight failed in the launcher UI adapter',
        operation: 'launch_game',
        retryable: true,
      },
    });
  });

  it('fails under the code "launching" when the launch is rejected', async () => {
    const { controller, ready } = await mountReadyController({
      answers: online({ launch_game_with_mode: { error: 'GAME_LAUNCH_RESERVED_FOR_FUTURE: Nao foi possivel abrir o jogo.' } }),
    });
    await act(() => controller().launchGame());
    expect(ready().commandError).toMatchObject({ code: 'COMMAND_FAILED', operation: 'launching' });
  });

  // The shell renews an expired session during an online launch and signs the player out when the
  // backend refuses the renewal; the page reads the session again after every failed online launch.
  const REFUSED = 'UPDATE_SERVER_UNAVAILABLE: Sessão expirada. Entre novamente.';
  const TICKET_REFUSED = 'UPDATE_SERVER_UNAVAILABLE: API do jogo retornou um erro.';
  // name, further answers, the session reads, the rejection, the session shown after, how many reads
  const REJECTED_LAUNCHES: Array<[string, Record<string, ScriptedAnswer>, ScriptedAnswer[], string, AuthSessionStatus, number]> = [
    ['online, signed out by the refused renewal', {}, [{ value: signedIn() }, { value: signedOut() }], REFUSED, signedOut(), 2],
    ['online, still signed in', {}, [{ value: signedIn() }], TICKET_REFUSED, signedIn(), 2],
    ['online, the session unreadable', {}, [{ value: signedIn() }, { error: 'poisoned' }], REFUSED, signedIn(), 2],
    ['offline', { initialize_launcher: { value: status({ state: 'offline_ready' }) } }, [{ value: signedIn() }, { value: signedOut() }], TICKET_REFUSED, signedIn(), 1],
  ];
  it.each(REJECTED_LAUNCHES)('after a rejected launch (%s) shows the session the shell holds beside the failure', async (_name, overrides, sessions, rejection, session, reads) => {
    const { control, controller, ready } = await mountReadyController({
      answers: online({ ...overrides, get_auth_session: sessions, launch_game_with_mode: { error: rejection } }),
    });
    expect(ready().authSession).toEqual(signedIn());
    await act(() => controller().launchGame());
    expect(control.commands().filter((command) => command === 'get_auth_session')).toHaveLength(reads);
    expect(ready()).toMatchObject({
      authSession: session,
      operation: null,
      notice: null,
      commandError: { code: 'COMMAND_FAILED', message: rejection, operation: 'launching' },
    });
  });
});

describe('saveSettings', () => {
  it('refuses a record with faults, naming them all, and sends nothing', async () => {
    const { control, controller, ready } = await mountReadyController({ answers: happyAnswers() });
    let saved: boolean | undefined;
    await act(async () => {
      saved = await controller().saveSettings(
        settings({ update_base_url: 'http://127.0.0.1:7878/updates', max_parallel_downloads: 0 }),
      );
    });
    expect(saved).toBe(false);
    expect(control.commands()).not.toContain('save_settings');
    expect(ready()).toMatchObject({
      operation: null,
      settings: settings(),
      commandError: {
        code: 'CONFIG_INVALID',
        message:
          'Informe apenas a origem do servidor, sem caminho, consulta ou fragmento. Downloads paralelos devem ficar entre 1 e 16.',
        diagnosticMessage: 'frontend settings validation failed',
        operation: 'save_settings',
        retryable: true,
      },
    });
  });

  it('saves a good record whole and keeps the progress', async () => {
    const record = settings({ update_base_url: 'http://localhost:7878', update_channel: 'beta' });
    const { control, controller, ready } = await mountReadyController({
      answers: happyAnswers({
        initialize_launcher: { value: status({ progress: progress() }) },
        save_settings: { value: status({ statusText: 'Configurações aplicadas.' }) },
      }),
    });
    let saved: boolean | undefined;
    await act(async () => {
      saved = await controller().saveSettings(record);
    });
    expect(saved).toBe(true);
    expect(control.calls.find((call) => call.command === 'save_settings')?.args).toEqual({ settings: record });
    expect(ready()).toMatchObject({
      settings: record,
      launcherStatus: { statusText: 'Configurações aplicadas.' },
      progress: progress(),
      notice: 'Configurações salvas.',
      operation: null,
    });
  });

  it('resolves to false when the native side refuses', async () => {
    const { controller, ready } = await mountReadyController({
      answers: happyAnswers({ save_settings: { error: 'CONFIGURATION: Configuracao invalida.' } }),
    });
    let saved: boolean | undefined;
    await act(async () => {
      saved = await controller().saveSettings(settings());
    });
    expect(saved).toBe(false);
    expect(ready().commandError).toMatchObject({ code: 'COMMAND_FAILED', operation: 'saving-settings' });
  });
});

describe('self-update operations', () => {
  it('shows the returned status message as the notice', async () => {
    const installed = selfUpdate({ state: 'installed', message: 'Atualizacao instalada. O launcher sera reiniciado.' });
    const { controller, ready } = await mountReadyController({
      answers: happyAnswers({ install_launcher_update: { value: installed } }),
    });
    await act(() => controller().installLauncherUpdate());
    expect(ready()).toMatchObject({ selfUpdateStatus: installed, notice: installed.message, operation: null });
  });

  it('marks the self-update failed with the rejection text', async () => {
    const { controller, ready } = await mountReadyController({
      answers: happyAnswers({ check_launcher_update: [{ value: selfUpdate() }, { error: 'SELF_UPDATE_CHECK_FAILED: offline' }] }),
    });
    await act(() => controller().checkLauncherUpdate());
    expect(ready()).toMatchObject({
      selfUpdateStatus: { state: 'failed', currentVersion: '0.1.3', message: 'SELF_UPDATE_CHECK_FAILED: offline' },
      commandError: { code: 'COMMAND_FAILED', operation: 'checking-self-update' },
      operation: null,
    });
  });
});

describe('account and servers', () => {
  const moved = [serverEntry('sa-2', 'ch-1', 'América do Sul', 'Canal 1'), serverEntry('eu-1', 'ch-1', 'Europe', 'Canal 1')];

  it('signs in and reconciles the selection with the new list', async () => {
    const { controller, ready } = await mountReadyController({
      answers: happyAnswers({
        login_account: { value: signedIn() },
        get_server_directory: [{ value: { servers: servers() } }, { value: { servers: moved } }],
      }),
    });
    act(() => controller().selectServer('eu-1::ch-1'));
    let result: boolean | undefined;
    await act(async () => {
      result = await controller().loginAccount('player_one', 'long-enough-password');
    });
    expect(result).toBe(true);
    expect(ready()).toMatchObject({
      authSession: signedIn(),
      servers: moved,
      selectedServerKey: 'eu-1::ch-1',
      notice: 'Sessão iniciada.',
      operation: null,
    });
  });

  it('takes a session that is not signed in without a notice', async () => {
    const { controller, ready } = await mountReadyController({
      answers: happyAnswers({
        initialize_launcher: { value: status({ lastError: coreError() }) },
        register_account: { value: signedOut() },
        get_core_status: [{ value: coreStatus() }, { error: 'core down' }],
        get_server_directory: [{ value: { servers: servers() } }, { value: { servers: moved } }],
      }),
    });
    let result: boolean | undefined;
    await act(async () => {
      result = await controller().registerAccount('player_one', 'short');
    });
    expect(result).toBe(false);
    expect(ready()).toMatchObject({
      servers: moved,
      selectedServerKey: 'sa-2::ch-1',
      coreStatus: { baseUrl: 'indisponível', error: { code: 'CORE_STATUS_FAILED' } },
      commandError: null,
      notice: null,
    });
  });

  it('drops the other results when the sign-in is rejected', async () => {
    const { controller, ready } = await mountReadyController({
      answers: happyAnswers({
        login_account: { error: 'UPDATE_SERVER_UNAVAILABLE: Servidor local de atualizacao indisponivel.' },
        get_server_directory: [{ value: { servers: servers() } }, { value: { servers: moved } }],
      }),
    });
    let result: boolean | undefined;
    await act(async () => {
      result = await controller().loginAccount('player_one', 'long-enough-password');
    });
    expect(result).toBe(false);
    expect(ready()).toMatchObject({ servers: servers(), commandError: { operation: 'authenticating' } });
  });

  it('keeps servers, core status and selection when the directory refresh is rejected', async () => {
    const { controller, ready } = await mountReadyController({
      answers: happyAnswers({
        get_core_status: [{ value: coreStatus() }, { value: coreStatus({ live: false }) }],
        get_server_directory: [{ value: { servers: servers() } }, { error: 'directory down' }],
      }),
    });
    act(() => controller().selectServer('sa-1::ch-2'));
    await act(() => controller().refreshServers());
    expect(ready()).toMatchObject({
      servers: servers(),
      coreStatus: coreStatus(),
      selectedServerKey: 'sa-1::ch-2',
      commandError: { code: 'COMMAND_FAILED', message: 'directory down', operation: 'loading-servers' },
    });
  });

  it('refreshes the servers and signs out with their notices', async () => {
    const { controller, ready } = await mountReadyController({
      answers: happyAnswers({
        get_auth_session: { value: signedIn() },
        get_server_directory: [{ value: { servers: servers() } }, { value: { servers: moved } }],
        logout_account: { value: signedOut() },
      }),
    });
    await act(() => controller().refreshServers());
    expect(ready()).toMatchObject({ servers: moved, selectedServerKey: 'sa-2::ch-1', notice: 'Servidores atualizados.' });
    await act(() => controller().logoutAccount());
    expect(ready()).toMatchObject({ authSession: signedOut(), notice: 'Sessão encerrada.' });
  });

  it('shows the session the shell holds after a sign-out the backend was not told of', async () => {
    const { controller, ready } = await mountReadyController({
      answers: happyAnswers({
        get_auth_session: [{ value: signedIn() }, { value: signedOut() }],
        logout_account: {
          error: 'UPDATE_SERVER_UNAVAILABLE: Sessão local encerrada, mas o backend não foi avisado: API do jogo indisponivel.',
        },
      }),
    });
    expect(ready().authSession).toEqual(signedIn());
    await act(() => controller().logoutAccount());
    expect(ready()).toMatchObject({
      authSession: signedOut(),
      commandError: { message: expect.stringContaining('Sessão local encerrada'), operation: 'logging-out' },
    });
  });

  it('selects the default entry for a key that names none', async () => {
    const { controller, ready } = await mountReadyController({ answers: happyAnswers() });
    act(() => controller().selectServer('sa-1::ch-2'));
    expect(ready().selectedServerKey).toBe('sa-1::ch-2');
    act(() => controller().selectServer('nowhere::ch-9'));
    expect(ready().selectedServerKey).toBe('sa-1::ch-1');
  });
});

describe('dismissing', () => {
  it('clears both the command error and the status error until a new one arrives', async () => {
    const { control, controller, ready } = await mountReadyController({
      answers: happyAnswers({ initialize_launcher: { value: status({ lastError: coreError() }) } }),
    });
    expect(ready().commandError).toEqual(coreError());
    act(() => controller().dismissError());
    expect(ready().commandError).toBeNull();
    expect(ready().launcherStatus).toEqual(status());

    act(() => void control.emit('launcher://status-changed', status({ lastError: coreError({ code: 'APPLY' }) })));
    expect(ready().commandError?.code).toBe('APPLY');
  });

  it('operations that end after the model left "ready" leave no trace', async () => {
    const { control, controller } = await mountReadyController({
      answers: happyAnswers({ repair_installation: HELD, initialize_launcher: [{ value: status() }, HELD] }),
    });
    const repair = start(controller().repairInstallation);
    start(controller().reload);
    control.resolve('repair_installation', status({ state: 'failed' }));
    await act(() => repair);
    expect(controller().model).toEqual({ kind: 'loading' });
    await settle();
  });
});
