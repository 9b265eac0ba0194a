// The operations the screens ask of the launcher. Each marks the page busy with its UI code while it
// runs and ends in the model: new data, a notice, or an error record. None of them ever rejects, and
// every write goes through the ready-model guard, so an operation that ends after the model left
// "ready" leaves no trace.

import * as api from './launcherApi';
import type { LauncherController, LauncherModel, LauncherUiOperation, ReadyModel } from './model';
import type { OperationClaim, OperationSlot } from './operationSlot';
import {
  commandFailure,
  errorMessageOf,
  failedSelfUpdateStatus,
  unavailableCoreStatus,
} from './pageRecords';
import { isSelfUpdatePending } from './selfUpdateRules';
import { onlinePlayPreflight, reconcileServerKey, selectedServer } from './serverChoice';
import { validateSettings } from './settingsValidation';
import type {
  AuthSessionStatus,
  LauncherSettings,
  LauncherStatusDto,
  SelfUpdateStatus,
  ServerDirectoryEntryResponse,
  UpdateCheckResultDto,
} from './types';

export interface ModelStore {
  // The model that the screen last drew.
  current(): LauncherModel;
  // Applies a change only while the model is ready; otherwise the change is dropped.
  updateReady(change: (model: ReadyModel) => ReadyModel): void;
}

export type LauncherOperations = Omit<LauncherController, 'model' | 'reload'>;

export function createLauncherOperations(store: ModelStore, slot: OperationSlot): LauncherOperations {
  const { updateReady } = store;

  function open(code: LauncherUiOperation): OperationClaim {
    const claim = slot.take(code);
    updateReady((model) => ({ ...model, operation: code, commandError: null, notice: null }));
    return claim;
  }

  function fail(claim: OperationClaim, code: LauncherUiOperation, rejection: unknown): void {
    const operation = slot.release(claim);
    const commandError = commandFailure(code, rejection);
    updateReady((model) => ({ ...model, operation, commandError }));
  }

  // After a failure that may have changed the session the shell holds (a sign-out the backend was not
  // told of, an online launch whose renewal of an expired session was refused), shows that session. A
  // read that fails changes nothing: the failure already shown stands, and the next read brings the
  // page up to date.
  async function showHeldSession(): Promise<void> {
    let authSession: AuthSessionStatus;
    try {
      authSession = await api.getAuthSession();
    } catch {
      return;
    }
    updateReady((model) => ({ ...model, authSession }));
  }

  async function refreshHistories(): Promise<void> {
    const [history, repairHistory] = await Promise.all([
      api.getUpdateHistory().catch(() => []),
      api.getRepairHistory().catch(() => []),
    ]);
    updateReady((model) => ({ ...model, history, repairHistory }));
  }

  async function runStatusOperation(
    code: LauncherUiOperation,
    command: () => Promise<LauncherStatusDto>,
    successNotice?: string,
  ): Promise<void> {
    const claim = open(code);
    let status: LauncherStatusDto;
    try {
      status = await command();
    } catch (rejection) {
      fail(claim, code, rejection);
      return;
    }
    const operation = slot.release(claim);
    updateReady((model) => ({
      ...model,
      launcherStatus: status,
      progress: status.progress,
      operation,
      commandError: status.lastError,
      notice: successNotice ?? model.notice,
    }));
    await refreshHistories();
  }

  const runCheckOperation = (code: LauncherUiOperation, command: () => Promise<UpdateCheckResultDto>) =>
    runStatusOperation(code, async () => (await command()).status);

  async function runTextOperation(
    code: LauncherUiOperation,
    command: () => Promise<string>,
    prefix: string,
  ): Promise<void> {
    const claim = open(code);
    let text: string;
    try {
      text = await command();
    } catch (rejection) {
      fail(claim, code, rejection);
      return;
    }
    const operation = slot.release(claim);
    updateReady((model) => ({ ...model, operation, notice: `${prefix} ${text}` }));
  }

  async function runAuthOperation(
    code: LauncherUiOperation,
    signIn: () => Promise<AuthSessionStatus>,
  ): Promise<boolean> {
    const claim = open(code);
    const [session, directory, coreStatus] = await Promise.allSettled([
      signIn(),
      api.getServerDirectory(),
      api.getCoreStatus(),
    ]);
    if (session.status === 'rejected') {
      fail(claim, code, session.reason);
      return false;
    }
    const authSession = session.value;
    const servers = directory.status === 'fulfilled' ? directory.value.servers : [];
    const core =
      coreStatus.status === 'fulfilled' ? coreStatus.value : unavailableCoreStatus(coreStatus.reason);
    const operation = slot.release(claim);
    updateReady((model) => ({
      ...model,
      authSession,
      coreStatus: core,
      servers,
      selectedServerKey: reconcileServerKey(model.selectedServerKey, servers),
      operation,
      commandError: null,
      notice: authSession.authenticated ? 'Sessão iniciada.' : model.notice,
    }));
    return authSession.authenticated;
  }

  async function runSelfUpdateOperation(
    code: LauncherUiOperation,
    command: () => Promise<SelfUpdateStatus>,
  ): Promise<void> {
    const claim = open(code);
    let status: SelfUpdateStatus;
    try {
      status = await command();
    } catch (rejection) {
      const operation = slot.release(claim);
      const commandError = commandFailure(code, rejection);
      const message = errorMessageOf(rejection);
      updateReady((model) => ({
        ...model,
        selfUpdateStatus: failedSelfUpdateStatus(model.appInfo.launcher_version, message),
        operation,
        commandError,
      }));
      return;
    }
    const operation = slot.release(claim);
    updateReady((model) => ({ ...model, selfUpdateStatus: status, operation, notice: status.message }));
  }

  return {
    checkForUpdates: () => runCheckOperation('checking', api.checkForUpdates),
    downloadAndApplyUpdate: () =>
      runStatusOperation('updating', api.downloadAndApplyUpdate, 'Atualização aplicada.'),
    repairInstallation: () =>
      runStatusOperation('repairing', api.repairInstallation, 'Reparo concluído.'),
    // Cancel gives back only its own claim: the download it cancels keeps the page busy until it ends.
    cancelCurrentOperation: () => runStatusOperation('canceling', api.cancelCurrentOperation),
    retryLastOperation: () => runCheckOperation('retrying', api.retryLastOperation),

    async launchGame() {
      const model = store.current();
      if (model.kind !== 'ready') return;
      if (!model.launcherStatus.playEnabled) return;
      if (model.operation !== null) return;
      if (isSelfUpdatePending(model.selfUpdateStatus)) return;

      const offline = model.launcherStatus.state === 'offline_ready';
      let launch: () => Promise<unknown>;
      if (offline) {
        launch = () => api.launchGameWithMode('offline_ready');
      } else {
        const check = onlinePlayPreflight(model);
        if (!check.allowed) {
          const commandError = {
            code: 'ONLINE_PLAY_BLOCKED',
            message: check.message,
            diagnosticMessage: 'online play preflight failed in the launcher UI adapter',
            operation: 'launch_game',
            retryable: true,
          };
          updateReady((current) => ({ ...current, commandError, notice: null }));
          return;
        }
        // The preflight has found the selected entry.
        const entry = selectedServer(model) as ServerDirectoryEntryResponse;
        launch = () =>
          api.launchGameWithMode('online', entry.server.serverId, entry.channel.channelId);
      }

      const claim = open('launching');
      try {
        await launch();
      } catch (rejection) {
        fail(claim, 'launching', rejection);
        // An online launch renews an expired session itself; when the backend refused the renewal the
        // player is signed out, and the sign-in form comes back beside the failure.
        if (!offline) await showHeldSession();
        return;
      }
      const operation = slot.release(claim);
      updateReady((current) => ({ ...current, operation, notice: 'Jogo iniciado.' }));
    },

    async saveSettings(settings: LauncherSettings) {
      const faults = validateSettings(settings);
      if (faults.length > 0) {
        const commandError = {
          code: 'CONFIG_INVALID',
          message: faults.join(' '),
          diagnosticMessage: 'frontend settings validation failed',
          operation: 'save_settings',
          retryable: true,
        };
        updateReady((model) => ({ ...model, commandError, notice: null }));
        return false;
      }
      const claim = open('saving-settings');
      let status: LauncherStatusDto;
      try {
        status = await api.saveSettings(settings);
      } catch (rejection) {
        fail(claim, 'saving-settings', rejection);
        return false;
      }
      const operation = slot.release(claim);
      updateReady((model) => ({
        ...model,
        settings,
        launcherStatus: status,
        operation,
        commandError: status.lastError,
        notice: 'Configurações salvas.',
      }));
      return true;
    },

    openLogsFolder: () => runTextOperation('opening-logs', api.openLogsFolder, 'Pasta de logs aberta.'),
    exportDiagnostics: () =>
      runTextOperation('exporting-diagnostics', api.exportDiagnostics, 'Diagnóstico local exportado.'),
    clearDownloadCache: () =>
      runTextOperation(
        'clearing-cache',
        async () => {
          const result = await api.clearDownloadCache();
          return `${result.removed_download_entries} itens e ${result.removed_staging_directories} staging removidos.`;
        },
        'Cache local limpo.',
      ),

    checkLauncherUpdate: () => runSelfUpdateOperation('checking-self-update', api.checkLauncherUpdate),
    installLauncherUpdate: () =>
      runSelfUpdateOperation('installing-self-update', api.installLauncherUpdate),

    loginAccount: (loginId: string, password: string) =>
      runAuthOperation('authenticating', () => api.loginAccount(loginId, password)),
    registerAccount: (loginId: string, password: string) =>
      runAuthOperation('registering', () => api.registerAccount(loginId, password)),

    async logoutAccount() {
      const claim = open('logging-out');
      let authSession: AuthSessionStatus;
      try {
        authSession = await api.logoutAccount();
      } catch (rejection) {
        fail(claim, 'logging-out', rejection);
        // The shell ends the local session even when the backend could not be told.
        await showHeldSession();
        return;
      }
      const operation = slot.release(claim);
      updateReady((model) => ({
        ...model,
        authSession,
        operation,
        commandError: null,
        notice: 'Sessão encerrada.',
      }));
    },

    async refreshServers() {
      const claim = open('loading-servers');
      const [coreStatus, directory] = await Promise.allSettled([
        api.getCoreStatus(),
        api.getServerDirectory(),
      ]);
      if (directory.status === 'rejected') {
        fail(claim, 'loading-servers', directory.reason);
        return;
      }
      const servers = directory.value.servers;
      const core =
        coreStatus.status === 'fulfilled' ? coreStatus.value : unavailableCoreStatus(coreStatus.reason);
      const operation = slot.release(claim);
      updateReady((model) => ({
        ...model,
        coreStatus: core,
        servers,
        selectedServerKey: reconcileServerKey(model.selectedServerKey, servers),
        operation,
        commandError: null,
        notice: 'Servidores atualizados.',
      }));
    },

    selectServer(key: string) {
      updateReady((model) => ({ ...model, selectedServerKey: reconcileServerKey(key, model.servers) }));
    },

    dismissError() {
      updateReady((model) => ({
        ...model,
        commandError: null,
        launcherStatus: { ...model.launcherStatus, lastError: null },
      }));
    },

    dismissNotice() {
      updateReady((model) => ({ ...model, notice: null }));
    },
  };
}
