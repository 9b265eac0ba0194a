import { act, renderHook } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { ReadyModel } from '../../model';
import { SELF_UPDATE_CHECK_TIME_LIMIT_MS, SELF_UPDATE_CHECK_TIMED_OUT } from '../../startup';
import { useLauncherController } from '../../useLauncherController';
import { mountController, mountReadyController, settle } from '../support/controllerHarness';
import {
  appInfo,
  coreError,
  coreStatus,
  happyAnswers,
  newsItems,
  progress,
  selfUpdate,
  servers,
  settings,
  signedIn,
  signedOut,
  status,
  updateRows,
} from '../support/records';
import { isLauncherUpdateBlocking } from '../../selfUpdateRules';
import { installScriptedBridge } from '../support/scriptedBridge';

const HELD = { hold: true } as const;
const STARTUP_COMMANDS = [
  'get_app_info',
  'get_settings',
  'check_launcher_update',
  'initialize_launcher',
  'get_news',
  'get_update_history',
  'get_repair_history',
  'get_core_status',
  'get_auth_session',
  'get_server_directory',
];
const allHeld = () => Object.fromEntries(STARTUP_COMMANDS.map((command) => [command, HELD]));

afterEach(() => {
  vi.useRealTimers();
});

describe('start-up sequence', () => {
  it('runs its steps strictly in order, each after the previous one settled', async () => {
    const { control, controller } = mountController({ answers: allHeld() });
    await settle();
    expect(controller().model.kind).toBe('loading');
    expect(control.commands()).toEqual(['get_app_info', 'get_settings']);

    // Both of the first pair are awaited.
    control.resolve('get_settings', settings());
    await settle();
    expect(control.commands()).toHaveLength(2);
    control.resolve('get_app_info', appInfo());
    await settle();
    expect(control.commands().slice(2)).toEqual(['check_launcher_update']);

    // The self-update check settles before the launcher is initialized.
    control.resolve('check_launcher_update', selfUpdate());
    await settle();
    expect(control.commands().slice(3)).toEqual(['initialize_launcher']);

    control.resolve('initialize_launcher', status({ progress: progress() }));
    await settle();
    expect(control.commands().slice(4)).toEqual(['get_news']);

    control.resolve('get_news', newsItems(1));
    await settle();
    expect(control.commands().slice(5).sort()).toEqual(STARTUP_COMMANDS.slice(5).sort());

    control.resolve('get_update_history', updateRows(2));
    control.resolve('get_repair_history', []);
    control.resolve('get_core_status', coreStatus());
    control.resolve('get_auth_session', signedOut());
    await settle();
    expect(controller().model.kind).toBe('loading');
    control.resolve('get_server_directory', { servers: servers() });
    await settle();

    const model = controller().model as ReadyModel;
    expect(model).toMatchObject({
      kind: 'ready',
      appInfo: appInfo(),
      settings: settings(),
      selfUpdateStatus: selfUpdate(),
      history: updateRows(2),
      servers: servers(),
      selectedServerKey: 'sa-1::ch-1',
      news: newsItems(1),
      newsUnavailable: false,
      progress: progress(),
      operation: null,
      commandError: null,
      notice: null,
      selfUpdateProgress: null,
    });
  });

  it('drops events that arrive before the model is ready', async () => {
    const { control, controller } = mountController({
      answers: happyAnswers({ initialize_launcher: HELD }),
    });
    await settle();
    expect(control.listenerCount('launcher://status-changed')).toBe(1);
    control.emit('launcher://status-changed', status({ state: 'failed', lastError: coreError() }));
    control.emit('launcher://update-progress', progress());
    control.emit('launcher://self-update-status', selfUpdate({ state: 'checking' }));
    control.emit('launcher://self-update-progress', { downloadedBytes: 1, totalBytes: 2 });
    control.emit('launcher://operation-failed', coreError());
    control.resolve('initialize_launcher', status());
    await settle();

    expect(controller().model).toMatchObject({
      kind: 'ready',
      launcherStatus: status(),
      progress: null,
      selfUpdateStatus: selfUpdate(),
      selfUpdateProgress: null,
      commandError: null,
    });
  });

  it('stands in for every secondary command that is rejected', async () => {
    const { controller } = await mountReadyController({
      answers: happyAnswers({
        check_launcher_update: { error: 'SELF_UPDATE_CHECK_FAILED: feed unreachable' },
        get_news: { error: 'news down' },
        get_update_history: { error: 'DATABASE: Falha no banco de dados local.' },
        get_repair_history: { error: 'DATABASE: Falha no banco de dados local.' },
        get_core_status: { error: 'core down' },
        get_auth_session: { error: 'session down' },
        get_server_directory: { error: 'directory down' },
        initialize_launcher: { value: status({ lastError: coreError() }) },
      }),
    });
    expect(controller().model).toMatchObject({
      kind: 'ready',
      selfUpdateStatus: {
        state: 'failed',
        currentVersion: '0.1.3',
        availableVersion: null,
        message: 'SELF_UPDATE_CHECK_FAILED: feed unreachable',
        updateAvailable: false,
      },
      news: [],
      newsUnavailable: true,
      history: [],
      repairHistory: [],
      coreStatus: {
        baseUrl: 'indisponível',
        live: false,
        ready: false,
        version: null,
        error: { code: 'CORE_STATUS_FAILED', message: 'core down' },
      },
      authSession: signedOut(),
      servers: [],
      selectedServerKey: null,
      // Only what the launcher status itself carries is shown as an error.
      commandError: coreError(),
    });
  });

  it('tells an empty news list apart from unavailable news', async () => {
    const { ready } = await mountReadyController({ answers: happyAnswers({ get_news: { value: [] } }) });
    expect(ready()).toMatchObject({ news: [], newsUnavailable: false });
  });

  it.each([
    ['get_app_info', 'Command get_app_info not found'],
    ['initialize_launcher', 'DATABASE: Falha no banco de dados local.'],
  ])('turns fatal when %s is rejected, and reload starts over', async (command, text) => {
    const { control, controller } = mountController({
      answers: happyAnswers({ [command]: [{ error: text }, happyAnswers()[command] as { value: unknown }] }),
    });
    await settle();
    expect(controller().model).toEqual({ kind: 'fatal', message: text });

    let reloaded!: Promise<void>;
    act(() => {
      reloaded = controller().reload();
    });
    expect(controller().model.kind).toBe('loading');
    await act(() => reloaded);
    await settle();
    expect(controller().model.kind).toBe('ready');
    expect(control.commands().filter((name) => name === command)).toHaveLength(2);
  });

  it('turns fatal at once when the application information fails while the settings still wait', async () => {
    const { control, controller } = mountController({
      answers: happyAnswers({ get_app_info: { error: 'app info failed' }, get_settings: HELD }),
    });
    await settle();
    expect(control.pending('get_settings')).toBe(1);
    expect(controller().model).toEqual({ kind: 'fatal', message: 'app info failed' });
  });

  it('goes on without the self-update check once its time limit has passed', async () => {
    vi.useFakeTimers();
    const { control, controller } = mountController({
      answers: happyAnswers({ check_launcher_update: HELD }),
    });
    await act(() => vi.advanceTimersByTimeAsync(SELF_UPDATE_CHECK_TIME_LIMIT_MS - 1));
    expect(control.commands()).not.toContain('initialize_launcher');
    expect(controller().model.kind).toBe('loading');

    await act(() => vi.advanceTimersByTimeAsync(1));
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(control.commands()).toContain('initialize_launcher');
    const model = controller().model as ReadyModel;
    expect(model.kind).toBe('ready');
    expect(model.selfUpdateStatus).toMatchObject({
      state: 'failed',
      currentVersion: '0.1.3',
      message: SELF_UPDATE_CHECK_TIMED_OUT,
    });
    expect(model.commandError).toBeNull();

    // The native side's events apply as ever.
    act(() => {
      control.emit('launcher://self-update-status', selfUpdate());
    });
    expect((controller().model as ReadyModel).selfUpdateStatus).toEqual(selfUpdate());
  });

  const AVAILABLE = selfUpdate({ state: 'available', updateAvailable: true, availableVersion: '0.2.0' });

  it.each([
    ['an update available', { value: AVAILABLE }, AVAILABLE],
    ['up to date', { value: selfUpdate() }, selfUpdate()],
    ['a refusal', { error: 'SELF_UPDATE_CHECK_FAILED: feed unreachable' }, { state: 'failed', message: 'SELF_UPDATE_CHECK_FAILED: feed unreachable', currentVersion: '0.1.3' }],
  ])('applies a late answer of the start-up self-update check: %s', async (_name, answer, expected) => {
    vi.useFakeTimers();
    const { control, controller } = mountController({
      answers: happyAnswers({ check_launcher_update: HELD }),
    });
    await act(() => vi.advanceTimersByTimeAsync(SELF_UPDATE_CHECK_TIME_LIMIT_MS));
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect((controller().model as ReadyModel).selfUpdateStatus.message).toBe(SELF_UPDATE_CHECK_TIMED_OUT);

    if ('value' in answer) control.resolve('check_launcher_update', answer.value);
    else control.reject('check_launcher_update', answer.error);
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect((controller().model as ReadyModel).selfUpdateStatus).toMatchObject(expected);
  });

  it('holds play back once a late answer says a launcher update is available', async () => {
    vi.useFakeTimers();
    const { control, controller } = mountController({
      answers: happyAnswers({
        check_launcher_update: HELD,
        get_auth_session: { value: signedIn() },
        launch_game_with_mode: { value: {} },
      }),
    });
    await act(() => vi.advanceTimersByTimeAsync(SELF_UPDATE_CHECK_TIME_LIMIT_MS));
    await act(() => vi.advanceTimersByTimeAsync(0));
    control.resolve('check_launcher_update', AVAILABLE);
    await act(() => vi.advanceTimersByTimeAsync(0));

    await act(() => controller().launchGame());
    expect(control.commands()).not.toContain('launch_game_with_mode');
    const { selfUpdateStatus, operation } = controller().model as ReadyModel;
    expect(isLauncherUpdateBlocking(selfUpdateStatus, operation)).toBe(true);
  });

  it('keeps a newer self-update status over a late answer', async () => {
    vi.useFakeTimers();
    const { control, controller } = mountController({
      answers: happyAnswers({ check_launcher_update: [HELD, { value: selfUpdate() }] }),
    });
    await act(() => vi.advanceTimersByTimeAsync(SELF_UPDATE_CHECK_TIME_LIMIT_MS));
    await act(() => vi.advanceTimersByTimeAsync(0));
    // The player checks again and gets an answer before the first check's.
    await act(() => controller().checkLauncherUpdate());
    expect((controller().model as ReadyModel).selfUpdateStatus).toEqual(selfUpdate());

    control.resolve('check_launcher_update', AVAILABLE);
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect((controller().model as ReadyModel).selfUpdateStatus).toEqual(selfUpdate());
  });
});

describe('event subscriptions', () => {
  const EVENTS = [
    'launcher://status-changed',
    'launcher://update-progress',
    'launcher://operation-failed',
    'launcher://self-update-status',
    'launcher://self-update-progress',
  ];

  it('subscribes to the five launcher events in order, and ends them all on unmount', async () => {
    const { control, hook } = await mountReadyController({ answers: happyAnswers() });
    const listens = control.calls.filter((call) => call.command === 'plugin:event|listen');
    expect(listens.map((call) => call.args.event)).toEqual(EVENTS);

    hook.unmount();
    await settle();
    const unlistened = control.calls
      .filter((call) => call.command === 'plugin:event|unlisten')
      .map((call) => call.args.event);
    expect(unlistened.sort()).toEqual([...EVENTS].sort());
    for (const event of EVENTS) expect(control.listenerCount(event)).toBe(0);
  });

  it('ends a subscription that the native side accepts only after the hook has unmounted', async () => {
    const control = installScriptedBridge(window, { answers: happyAnswers() });
    const scripted = window.__ZORVEK_BRIDGE__!;
    const acceptLater: Array<() => void> = [];
    window.__ZORVEK_BRIDGE__ = {
      transformCallback: scripted.transformCallback,
      invoke: (command: string, args: object) =>
        command === 'plugin:event|listen'
          ? new Promise((resolve) => acceptLater.push(() => resolve(scripted.invoke(command, args))))
          : scripted.invoke(command, args),
    };
    const hook = renderHook(() => useLauncherController());
    await settle();
    expect(acceptLater).toHaveLength(5);

    hook.unmount();
    acceptLater.forEach((accept) => accept());
    await settle();
    const unlistened = control.calls
      .filter((call) => call.command === 'plugin:event|unlisten')
      .map((call) => call.args.event);
    expect(unlistened.sort()).toEqual([...EVENTS].sort());
    for (const event of EVENTS) expect(control.listenerCount(event)).toBe(0);
  });

  it('keeps the download figure through the verify and apply phases until the result', async () => {
    const { control, controller, ready } = await mountReadyController({
      answers: happyAnswers({ initialize_launcher: { value: status({ state: 'update_required' }) }, download_and_apply_update: HELD }),
    });
    const emit = (event: string, payload: unknown) => act(() => void control.emit(event, payload));
    let update!: Promise<void>;
    act(() => {
      update = controller().downloadAndApplyUpdate();
    });
    const downloaded = progress({ overall_bytes_downloaded: 11 * 1048576 });
    emit('launcher://status-changed', status({ state: 'downloading', playEnabled: false }));
    emit('launcher://update-progress', downloaded);
    // A phase's status may carry a record of its own; the bar keeps the download's last figure.
    const emptied = progress({ overall_bytes_downloaded: 0, total_bytes: 0, files_completed: 0 });
    for (const state of ['verifying', 'applying'] as const) {
      emit('launcher://status-changed', status({ state, playEnabled: false, progress: emptied }));
      expect(ready().launcherStatus.state).toBe(state);
      expect(ready().progress).toEqual(downloaded);
      expect(ready().operation).toBe('updating');
    }

    control.resolve('download_and_apply_update', status({ installedVersion: '1.1.0' }));
    await act(() => update);
    expect(ready()).toMatchObject({ progress: null, notice: 'Atualização aplicada.', operation: null });
  });

  it('applies each event to the ready model', async () => {
    const { control, ready } = await mountReadyController({ answers: happyAnswers() });
    const emit = (event: string, payload: unknown) => act(() => void control.emit(event, payload));

    emit('launcher://update-progress', progress());
    expect(ready().progress).toEqual(progress());

    // A status without progress keeps the last progress shown; its error replaces the shown one.
    emit('launcher://status-changed', status({ state: 'downloading', lastError: coreError() }));
    expect(ready()).toMatchObject({ progress: progress(), commandError: coreError() });
    emit('launcher://status-changed', status({ progress: progress({ files_completed: 4 }) }));
    expect(ready()).toMatchObject({ progress: { files_completed: 4 }, commandError: null });

    emit('launcher://self-update-status', selfUpdate({ state: 'downloading' }));
    emit('launcher://self-update-progress', { state: 'downloading', downloadedBytes: 5, totalBytes: 10 });
    emit('launcher://self-update-status', selfUpdate({ state: 'installed' }));
    expect(ready().selfUpdateStatus.state).toBe('installed');
    expect(ready().selfUpdateProgress).toEqual({ state: 'downloading', downloadedBytes: 5, totalBytes: 10 });
  });
});

