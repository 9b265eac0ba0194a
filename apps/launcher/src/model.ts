// The one value that holds everything the page shows of the launcher, and the controller that the
// screens drive it through.

import type {
  AppInfo,
  AuthSessionStatus,
  CoreStatus,
  ErrorRecord,
  LauncherNews,
  LauncherSettings,
  LauncherStatusDto,
  RepairHistoryDto,
  SelfUpdateProgress,
  SelfUpdateStatus,
  ServerDirectoryEntryResponse,
  UpdateHistoryDto,
  UpdateProgress,
} from './types';

// The code of the UI operation in progress; the page is busy while one is held.
export type LauncherUiOperation =
  | 'checking'
  | 'updating'
  | 'repairing'
  | 'canceling'
  | 'retrying'
  | 'launching'
  | 'saving-settings'
  | 'opening-logs'
  | 'exporting-diagnostics'
  | 'clearing-cache'
  | 'checking-self-update'
  | 'installing-self-update'
  | 'authenticating'
  | 'registering'
  | 'logging-out'
  | 'loading-servers';

export interface ReadyModel {
  kind: 'ready';
  appInfo: AppInfo;
  settings: LauncherSettings;
  launcherStatus: LauncherStatusDto;
  coreStatus: CoreStatus;
  authSession: AuthSessionStatus;
  servers: ServerDirectoryEntryResponse[];
  selectedServerKey: string | null;
  news: LauncherNews[];
  history: UpdateHistoryDto[];
  repairHistory: RepairHistoryDto[];
  selfUpdateStatus: SelfUpdateStatus;
  selfUpdateProgress: SelfUpdateProgress | null;
  progress: UpdateProgress | null;
  operation: LauncherUiOperation | null;
  commandError: ErrorRecord | null;
  notice: string | null;
  newsUnavailable: boolean;
}

export type LauncherModel = { kind: 'loading' } | { kind: 'fatal'; message: string } | ReadyModel;

export interface LauncherController {
  model: LauncherModel;
  reload(): Promise<void>;
  checkForUpdates(): Promise<void>;
  downloadAndApplyUpdate(): Promise<void>;
  repairInstallation(): Promise<void>;
  cancelCurrentOperation(): Promise<void>;
  retryLastOperation(): Promise<void>;
  launchGame(): Promise<void>;
  saveSettings(settings: LauncherSettings): Promise<boolean>;
  openLogsFolder(): Promise<void>;
  exportDiagnostics(): Promise<void>;
  clearDownloadCache(): Promise<void>;
  checkLauncherUpdate(): Promise<void>;
  installLauncherUpdate(): Promise<void>;
  loginAccount(loginId: string, password: string): Promise<boolean>;
  registerAccount(loginId: string, password: string): Promise<boolean>;
  logoutAccount(): Promise<void>;
  refreshServers(): Promise<void>;
  selectServer(key: string): void;
  dismissError(): void;
  dismissNotice(): void;
}
