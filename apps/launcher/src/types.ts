// The records that the native side sends and receives, with their JSON keys as the shell writes them.
// Only the members that the page reads are typed beyond `unknown`; every record is carried whole.

export type LauncherState =
  | 'idle'
  | 'checking'
  | 'update_required'
  | 'downloading'
  | 'verifying'
  | 'applying'
  | 'repairing'
  | 'ready'
  | 'launching'
  | 'failed'
  | 'offline_ready'
  | 'blocked';

export type UpdateChannel = 'stable' | 'beta' | 'development';

export interface AppInfo {
  launcher_version: string;
  platform: string;
  architecture: string;
  zorvek_home: string;
}

export interface LauncherSettings {
  update_base_url: string;
  game_install_directory: string;
  update_channel: UpdateChannel;
  close_launcher_on_play: boolean;
  allow_offline_play: boolean;
  max_parallel_downloads: number;
  request_timeout_seconds: number;
}

// The error record: what the native side sends as `LauncherErrorDto`, and what the page makes itself.
export interface ErrorRecord {
  code: string;
  message: string;
  diagnosticMessage: string;
  operation: string;
  retryable: boolean;
}

export interface UpdateProgress {
  overall_bytes_downloaded: number;
  total_bytes: number;
  current_file: string | null;
  files_completed: number;
  total_files: number;
  bytes_per_second: number;
  estimated_remaining_seconds: number | null;
  current_launcher_state?: LauncherState;
}

export interface LauncherStatusDto {
  state: LauncherState;
  playEnabled: boolean;
  installedVersion: string | null;
  targetVersion: string | null;
  updateRequired: boolean;
  operationId: string | null;
  statusText: string;
  lastError: ErrorRecord | null;
  progress: UpdateProgress | null;
}

export interface UpdateCheckResultDto {
  plan: unknown;
  status: LauncherStatusDto;
}

export interface UpdateHistoryDto {
  id: string;
  fromVersion: string | null;
  toVersion: string | null;
  operation: string;
  status: string;
  startedAtUtc: string;
  finishedAtUtc: string | null;
  errorCode?: string | null;
  errorMessage?: string | null;
  bytesDownloaded?: number;
  filesChanged?: number;
}

export interface RepairHistoryDto {
  id: string;
  releaseVersion: string | null;
  status: string;
  startedAtUtc: string;
  finishedAtUtc: string | null;
  filesChecked: number;
  filesRepaired: number;
  errorCode?: string | null;
  errorMessage?: string | null;
}

export interface LauncherNews {
  id: string;
  title: string;
  summary: string;
  published_at_utc: string;
  body?: string;
  image_url?: string | null;
  link_url?: string | null;
  expires_at_utc?: string | null;
  priority?: number;
  locale?: string;
}

export interface CacheCleanupResultDto {
  removed_download_entries: number;
  removed_staging_directories: number;
}

export interface SystemVersionResponse {
  serviceName: string;
  applicationVersion: string;
  environment: string;
  apiContractVersion: string;
  serverTimeUtc: string;
}

export interface CoreStatus {
  baseUrl: string;
  live: boolean;
  ready: boolean;
  version: SystemVersionResponse | null;
  error: { code: string; message: string } | null;
}

export interface AuthAccountResponse {
  accountId: string;
  loginId: string;
  status: string;
}

export interface AuthSessionStatus {
  authenticated: boolean;
  account: AuthAccountResponse | null;
  accessTokenExpiresAtUtc: string | null;
  refreshTokenExpiresAtUtc: string | null;
}

export interface ServerDirectoryEntryResponse {
  region: { regionId: string; regionName: string };
  server: { serverId: string; serverName: string };
  channel: { channelId: string; channelName: string };
  status: string;
  host: string;
  udpPort: number;
  protocolVersion: string;
}

export interface ServerDirectoryResponse {
  servers: ServerDirectoryEntryResponse[];
}

export type SelfUpdateState =
  | 'checking'
  | 'up_to_date'
  | 'available'
  | 'failed'
  | 'downloading'
  | 'installing'
  | 'installed';

export interface SelfUpdateStatus {
  state: SelfUpdateState | string;
  currentVersion: string;
  availableVersion: string | null;
  notes: string | null;
  pubDate: string | null;
  downloadUrl: string | null;
  message: string;
  updateAvailable: boolean;
}

export interface SelfUpdateProgress {
  state?: string;
  downloadedBytes: number;
  totalBytes: number | null;
}

export type PlayModeRequest = 'online' | 'offline_ready';
