// Records as the native side writes them, for scripted bridges. Each builder takes overrides so a test
// states only what matters to it.

import type {
  AppInfo,
  AuthSessionStatus,
  CoreStatus,
  ErrorRecord,
  LauncherNews,
  LauncherSettings,
  LauncherStatusDto,
  RepairHistoryDto,
  SelfUpdateStatus,
  ServerDirectoryEntryResponse,
  UpdateHistoryDto,
  UpdateProgress,
} from '../../types';
import type { BridgeScript, ScriptedAnswer } from './scriptedBridge';

export const appInfo = (overrides: Partial<AppInfo> = {}): AppInfo => ({
  launcher_version: '0.1.3',
  platform: 'linux',
  architecture: 'x86_64',
  zorvek_home: '/home/player/.local/share/ZorvekOnline',
  ...overrides,
});

export const settings = (overrides: Partial<LauncherSettings> = {}): LauncherSettings => ({
  update_base_url: 'http://127.0.0.1:7878',
  game_install_directory: '/home/player/.local/share/ZorvekOnline/game',
  update_channel: 'stable',
  close_launcher_on_play: false,
  allow_offline_play: true,
  max_parallel_downloads: 4,
  request_timeout_seconds: 30,
  ...overrides,
});

export const status = (overrides: Partial<LauncherStatusDto> = {}): LauncherStatusDto => ({
  state: 'ready',
  playEnabled: true,
  installedVersion: '1.0.0',
  targetVersion: null,
  updateRequired: false,
  operationId: null,
  statusText: 'Jogo pronto.',
  lastError: null,
  progress: null,
  ...overrides,
});

export const updateRequiredStatus = (overrides: Partial<LauncherStatusDto> = {}) =>
  status({
    state: 'update_required',
    playEnabled: false,
    targetVersion: '1.1.0',
    updateRequired: true,
    statusText: 'Atualização 1.1.0 disponível.',
    ...overrides,
  });

export const progress = (overrides: Partial<UpdateProgress> = {}): UpdateProgress => ({
  overall_bytes_downloaded: 3 * 1048576,
  total_bytes: 12 * 1048576,
  current_file: 'data/level1.pak',
  files_completed: 3,
  total_files: 12,
  bytes_per_second: 2 * 1048576,
  estimated_remaining_seconds: 65,
  current_launcher_state: 'downloading',
  ...overrides,
});

export const coreError = (overrides: Partial<ErrorRecord> = {}): ErrorRecord => ({
  code: 'HASH_MISMATCH',
  message: 'Falha na verificacao de integridade.',
  diagnosticMessage: 'sha256 of data/level1.pak differs',
  operation: 'download',
  retryable: true,
  ...overrides,
});

export const selfUpdate = (overrides: Partial<SelfUpdateStatus> = {}): SelfUpdateStatus => ({
  state: 'up_to_date',
  currentVersion: '0.1.3',
  availableVersion: null,
  notes: null,
  pubDate: null,
  downloadUrl: null,
  message: 'Launcher atualizado.',
  updateAvailable: false,
  ...overrides,
});

export const coreStatus = (overrides: Partial<CoreStatus> = {}): CoreStatus => ({
  baseUrl: 'http://127.0.0.1:8080/',
  live: true,
  ready: true,
  version: {
    serviceName: 'zorvek-core',
    applicationVersion: '2.4.0',
    environment: 'development',
    apiContractVersion: 'v1',
    serverTimeUtc: '2025-03-01T12:00:00Z',
  },
  error: null,
  ...overrides,
});

export const signedIn = (loginId = 'player_one'): AuthSessionStatus => ({
  authenticated: true,
  account: { accountId: 'acc-1', loginId, status: 'active' },
  accessTokenExpiresAtUtc: '2025-03-01T13:00:00Z',
  refreshTokenExpiresAtUtc: '2025-03-08T12:00:00Z',
});

export const signedOut = (): AuthSessionStatus => ({
  authenticated: false,
  account: null,
  accessTokenExpiresAtUtc: null,
  refreshTokenExpiresAtUtc: null,
});

export const serverEntry = (
  serverId: string,
  channelId: string,
  regionName: string,
  channelName: string,
  serverName = `Servidor ${serverId}`,
): ServerDirectoryEntryResponse => ({
  region: { regionId: regionName.toLowerCase().replace(/\W+/g, '-'), regionName },
  server: { serverId, serverName },
  channel: { channelId, channelName },
  status: 'online',
  host: '127.0.0.1',
  udpPort: 7000,
  protocolVersion: '1',
});

export const servers = (): ServerDirectoryEntryResponse[] => [
  serverEntry('eu-1', 'ch-1', 'Europe', 'Canal 1', 'Aurora'),
  serverEntry('sa-1', 'ch-1', 'América do Sul', 'Canal 1', 'Boreal'),
  serverEntry('sa-1', 'ch-2', 'América do Sul', 'Canal 2', 'Boreal'),
];

export const newsItems = (count: number): LauncherNews[] =>
  Array.from({ length: count }, (_, index) => ({
    id: `news-${index + 1}`,
    title: `Notícia ${index + 1}`,
    summary: `Resumo ${index + 1}`,
    body: '',
    image_url: null,
    link_url: null,
    published_at_utc: `2025-03-0${index + 1}T12:00:00Z`,
    expires_at_utc: null,
    priority: 0,
    locale: 'pt-BR',
  }));

// Oldest first, as the history commands return them.
export const updateRows = (count: number): UpdateHistoryDto[] =>
  Array.from({ length: count }, (_, index) => ({
    id: `update-${index + 1}`,
    fromVersion: index === 0 ? null : `1.${index - 1}.0`,
    toVersion: `1.${index}.0`,
    operation: 'apply',
    status: 'applied',
    startedAtUtc: `2025-01-${String(index + 1).padStart(2, '0')}T10:00:00Z`,
    finishedAtUtc: `2025-01-${String(index + 1).padStart(2, '0')}T10:05:00Z`,
    errorCode: null,
    errorMessage: null,
    bytesDownloaded: 0,
    filesChanged: 0,
  }));

export const repairRows = (count: number): RepairHistoryDto[] =>
  Array.from({ length: count }, (_, index) => ({
    id: `repair-${index + 1}`,
    releaseVersion: '1.0.0',
    status: 'repaired',
    startedAtUtc: `2025-02-${String(index + 1).padStart(2, '0')}T10:00:00Z`,
    finishedAtUtc: `2025-02-${String(index + 1).padStart(2, '0')}T10:01:00Z`,
    filesChecked: 10,
    filesRepaired: index + 1,
    errorCode: null,
    errorMessage: null,
  }));

// A launcher that starts up cleanly: installed, ready to play, signed out, three servers.
export function happyAnswers(
  overrides: Record<string, ScriptedAnswer | ScriptedAnswer[]> = {},
): NonNullable<BridgeScript['answers']> {
  return {
    get_app_info: { value: appInfo() },
    get_settings: { value: settings() },
    check_launcher_update: { value: selfUpdate() },
    initialize_launcher: { value: status() },
    get_news: { value: newsItems(2) },
    get_update_history: { value: updateRows(1) },
    get_repair_history: { value: [] },
    get_core_status: { value: coreStatus() },
    get_auth_session: { value: signedOut() },
    get_server_directory: { value: { servers: servers() } },
    ...overrides,
  };
}
