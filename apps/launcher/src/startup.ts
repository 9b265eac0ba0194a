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
// firewall that drops packets, it may answer late or never. Start-up waits this long for it and then
// goes on with the time-out status; the answer, when it comes, is still applied (see LoadedStartup).
export const SELF_UPDATE_CHECK_TIME_LIMIT_MS = 5000;
export const SELF_UPDATE_CHECK_TIMED_OUT =
  'A verificação de atualização do launcher não respondeu a tempo.';

interface SelfUpdateCheck {
  status: SelfUpdateStatus;
  // The check's own answer when it came after the time limit; null when it came in time.
  late: Promise<SelfUpdateStatus> | null;
}

async function checkSelfUpdateWithinLimit(launcherVersion: string): Promise<SelfUpdateCheck> {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const timedOut = new Promise<null>((resolve) => {
    timer = setTimeout(() => resolve(null), SELF_UPDATE_CHECK_TIME_LIMIT_MS);
  });
  const checked = api
    .checkLauncherUpdate()
    .catch((rejection: unknown) => failedSelfUpdateStatus(launcherVersion, errorMessageOf(rejection)));
  try {
    const first = await Promise.race([checked, timedOut]);
    if (first !== null) return { status: first, late: null };
    return { status: failedSelfUpdateStatus(launcherVersion, SELF_UPDATE_CHECK_TIMED_OUT), late: checked };
  } finally {
    clearTimeout(timer);
  }
}

export interface LoadedStartup {
  model: ReadyModel;
  // The self-update check's answer that came after the time limit, to be applied once it comes in
  // place of the time-out status (model.selfUpdateStatus); null when start-up had the answer.
  lateSelfUpdate: Promise<SelfUpdateStatus> | null;
}

// Resolves to the ready model, or rejects with the fault that makes the start-up fatal. Only the
// application information, the settings and the initialization are essential; every other command has
// a value that stands in for it.
export async function loadReadyModel(): Promise<LoadedStartup> {
  const [appInfo, settings] = await Promise.all([api.getAppInfo(), api.getSettings()]);
  const selfUpdate = await checkSelfUpdateWithinLimit(appInfo.launcher_version);
  const selfUpdateStatus = selfUpdate.status;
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

  const model: ReadyModel = {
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
  return { model, lateSelfUpdate: selfUpdate.late };
}
