// The start-up sequence: everything the ready screen needs, asked of the native side in a fixed order.

import * as api from './launcherApi';
import type { ReadyModel } from './model';
import {
  errorMessageOf,
  failedSelfUpdateStatus,
  signedOutSession,
  unavailableCoreStatus,
} from './pageRecords';
import { defaultServerKey } from './serverChoice';
import type { SelfUpdateStatus, ServerDirectoryResponse } from './types';

// The launcher's own update check goes to the network before anything else runs; offline, or behind a
// firewall that drops packets, it may never answer. Start-up waits this long for it and then goes on as
// if it had failed.
export const SELF_UPDATE_CHECK_TIME_LIMIT_MS = 5000;
export const SELF_UPDATE_CHECK_TIMED_OUT =
  'A verificação de atualização do launcher não respondeu a tempo.';

async function checkSelfUpdateWithinLimit(launcherVersion: string): Promise<SelfUpdateStatus> {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const timedOut = new Promise<SelfUpdateStatus>((resolve) => {
    timer = setTimeout(
      () => resolve(failedSelfUpdateStatus(launcherVersion, SELF_UPDATE_CHECK_TIMED_OUT)),
      SELF_UPDATE_CHECK_TIME_LIMIT_MS,
    );
  });
  const checked = api
    .checkLauncherUpdate()
    .catch((rejection: unknown) => failedSelfUpdateStatus(launcherVersion, errorMessageOf(rejection)));
  try {
    return await Promise.race([checked, timedOut]);
  } finally {
    clearTimeout(timer);
  }
}

// Resolves to the ready model, or rejects with the fault that makes the start-up fatal. Only the
// application information, the settings and the initialization are essential; every other command has
// a value that stands in for it.
export async function loadReadyModel(): Promise<ReadyModel> {
  const [appInfo, settings] = await Promise.all([api.getAppInfo(), api.getSettings()]);
  const selfUpdateStatus = await checkSelfUpdateWithinLimit(appInfo.launcher_version);
  const launcherStatus = await api.initializeLauncher();

  let news: ReadyModel['news'] = [];
  let newsUnavailable = false;
  try {
    news = await api.getNews();
  } catch {
    newsUnavailable = true;
  }

  const emptyDirectory: ServerDirectoryResponse = { servers: [] };
  const [history, repairHistory, coreStatus, authSession, directory] = await Promise.all([
    api.getUpdateHistory().catch(() => []),
    api.getRepairHistory().catch(() => []),
    api.getCoreStatus().catch(unavailableCoreStatus),
    api.getAuthSession().catch(signedOutSession),
    api.getServerDirectory().catch(() => emptyDirectory),
  ]);
  const servers = directory.servers;

  return {
    kind: 'ready',
    appInfo,
    settings,
    launcherStatus,
    coreStatus,
    authSession,
    servers,
    selectedServerKey: defaultServerKey(servers),
    news,
    history,
    repairHistory,
    selfUpdateStatus,
    selfUpdateProgress: null,
    progress: launcherStatus.progress,
    operation: null,
    commandError: launcherStatus.lastError,
    notice: null,
    newsUnavailable,
  };
}
