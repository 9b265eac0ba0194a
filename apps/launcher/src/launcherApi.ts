// The page's only road to the native side: one wrapper per launcher command and one subscription per
// launcher event, over the bridge that the window host injects before the page's scripts run. No other
// module reads the bridge globals.

import type {
  AppInfo,
  AuthSessionStatus,
  CacheCleanupResultDto,
  CoreStatus,
  ErrorRecord,
  LauncherNews,
  LauncherSettings,
  LauncherStatusDto,
  PlayModeRequest,
  RepairHistoryDto,
  SelfUpdateProgress,
  SelfUpdateStatus,
  ServerDirectoryResponse,
  UpdateCheckResultDto,
  UpdateHistoryDto,
  UpdateProgress,
} from './types';

export interface HostBridge {
  invoke(cmd: string, args: object): Promise<unknown>;
  transformCallback(fn: (value: unknown) => void, once: boolean): number;
}

export interface HostEvents {
  unregisterListener(event: string, eventId: number): void;
}

declare global {
  interface Window {
    __ZORVEK_BRIDGE__?: HostBridge;
    __ZORVEK_EVENTS__?: HostEvents;
  }
}

export type Unsubscribe = () => Promise<void>;

function hostBridge(): HostBridge {
  const bridge = window.__ZORVEK_BRIDGE__;
  if (!bridge) throw new Error('Launcher bridge is not available');
  return bridge;
}

function hostEvents(): HostEvents {
  const events = window.__ZORVEK_EVENTS__;
  if (!events) throw new Error('Launcher event registry is not available');
  return events;
}

// Sends one command. A missing bridge becomes a rejection like any other failure of the channel.
function invoke<T>(cmd: string, args: object = {}): Promise<T> {
  try {
    return hostBridge().invoke(cmd, args) as Promise<T>;
  } catch (error) {
    return Promise.reject(error);
  }
}

export const getAppInfo = () => invoke<AppInfo>('get_app_info');
export const getCoreStatus = () => invoke<CoreStatus>('get_core_status');
export const initializeLauncher = () => invoke<LauncherStatusDto>('initialize_launcher');
export const checkForUpdates = () => invoke<UpdateCheckResultDto>('check_for_updates');
export const downloadAndApplyUpdate = () => invoke<LauncherStatusDto>('download_and_apply_update');
export const repairInstallation = () => invoke<LauncherStatusDto>('repair_installation');
export const cancelCurrentOperation = () => invoke<LauncherStatusDto>('cancel_current_operation');
export const retryLastOperation = () => invoke<UpdateCheckResultDto>('retry_last_operation');
export const getSettings = () => invoke<LauncherSettings>('get_settings');
export const saveSettings = (settings: LauncherSettings) =>
  invoke<LauncherStatusDto>('save_settings', { settings });
export const getUpdateHistory = () => invoke<UpdateHistoryDto[]>('get_update_history');
export const getRepairHistory = () => invoke<RepairHistoryDto[]>('get_repair_history');
export const getNews = () => invoke<LauncherNews[]>('get_news');

// Offline play sends the play mode alone: absent server and channel keys are left out, not nulled.
export function launchGameWithMode(
  playMode: PlayModeRequest,
  serverId?: string,
  channelId?: string,
): Promise<unknown> {
  const args: { playMode: PlayModeRequest; serverId?: string; channelId?: string } = { playMode };
  if (serverId !== undefined) args.serverId = serverId;
  if (channelId !== undefined) args.channelId = channelId;
  return invoke<unknown>('launch_game_with_mode', args);
}

export const openLogsFolder = () => invoke<string>('open_logs_folder');
export const exportDiagnostics = () => invoke<string>('export_diagnostics');
export const clearDownloadCache = () => invoke<CacheCleanupResultDto>('clear_download_cache');
export const checkLauncherUpdate = () => invoke<SelfUpdateStatus>('check_launcher_update');
export const installLauncherUpdate = () => invoke<SelfUpdateStatus>('install_launcher_update');
export const getAuthSession = () => invoke<AuthSessionStatus>('get_auth_session');
export const registerAccount = (loginId: string, password: string) =>
  invoke<AuthSessionStatus>('register_account', { loginId, password });
export const loginAccount = (loginId: string, password: string) =>
  invoke<AuthSessionStatus>('login_account', { loginId, password });
export const logoutAccount = () => invoke<AuthSessionStatus>('logout_account');
export const getServerDirectory = () => invoke<ServerDirectoryResponse>('get_server_directory');

interface EventRecord {
  event: string;
  id: number;
  payload: unknown;
}

// Subscribes to one event. Resolves, once the native side has accepted the subscription, to the
// function that ends it: the page-side listener goes first, then the native side is told and awaited.
async function subscribe<T>(event: string, callback: (payload: T) => void): Promise<Unsubscribe> {
  const bridge = hostBridge();
  const handler = bridge.transformCallback((record) => {
    // Every launcher event carries a record. Anything else is a malformed emission and is dropped
    // here, before any change of the model is made from it.
    const payload = (record as EventRecord | null)?.payload;
    if (typeof payload !== 'object' || payload === null || Array.isArray(payload)) return;
    callback(payload as T);
  }, false);
  const eventId = (await bridge.invoke('plugin:event|listen', {
    event,
    target: { kind: 'Any' },
    handler,
  })) as number;
  return async () => {
    hostEvents().unregisterListener(event, eventId);
    await hostBridge().invoke('plugin:event|unlisten', { event, eventId });
  };
}

export const subscribeStatusChanged = (callback: (status: LauncherStatusDto) => void) =>
  subscribe('launcher://status-changed', callback);
export const subscribeUpdateProgress = (callback: (progress: UpdateProgress) => void) =>
  subscribe('launcher://update-progress', callback);
export const subscribeOperationFailed = (callback: (error: ErrorRecord) => void) =>
  subscribe('launcher://operation-failed', callback);
export const subscribeSelfUpdateStatus = (callback: (status: SelfUpdateStatus) => void) =>
  subscribe('launcher://self-update-status', callback);
export const subscribeSelfUpdateProgress = (callback: (progress: SelfUpdateProgress) => void) =>
  subscribe('launcher://self-update-progress', callback);
