// Renders LauncherShell from a model chosen by the test, with every operation recorded.

import { render } from '@testing-library/react';
import { vi } from 'vitest';
import { LauncherShell } from '../../launcher/LauncherShell';
import type { LauncherController, LauncherModel, ReadyModel } from '../../model';
import {
  appInfo,
  coreStatus,
  newsItems,
  selfUpdate,
  servers,
  settings,
  signedOut,
  status,
} from './records';

export function readyModel(overrides: Partial<ReadyModel> = {}): ReadyModel {
  return {
    kind: 'ready',
    appInfo: appInfo(),
    settings: settings(),
    launcherStatus: status(),
    coreStatus: coreStatus(),
    authSession: signedOut(),
    servers: servers(),
    selectedServerKey: 'sa-1::ch-1',
    news: newsItems(2),
    history: [],
    repairHistory: [],
    selfUpdateStatus: selfUpdate(),
    selfUpdateProgress: null,
    progress: null,
    operation: null,
    commandError: null,
    notice: null,
    newsUnavailable: false,
    ...overrides,
  };
}

export function fakeController(model: LauncherModel) {
  const resolved = () => vi.fn(() => Promise.resolve());
  const controller = {
    model,
    reload: resolved(),
    checkForUpdates: resolved(),
    downloadAndApplyUpdate: resolved(),
    repairInstallation: resolved(),
    cancelCurrentOperation: resolved(),
    retryLastOperation: resolved(),
    launchGame: resolved(),
    saveSettings: vi.fn((_settings: unknown) => Promise.resolve(true)),
    openLogsFolder: resolved(),
    exportDiagnostics: resolved(),
    clearDownloadCache: resolved(),
    checkLauncherUpdate: resolved(),
    installLauncherUpdate: resolved(),
    loginAccount: vi.fn((_loginId: string, _password: string) => Promise.resolve(true)),
    registerAccount: vi.fn((_loginId: string, _password: string) => Promise.resolve(true)),
    logoutAccount: resolved(),
    refreshServers: resolved(),
    selectServer: vi.fn((_key: string) => undefined),
    dismissError: vi.fn(() => undefined),
    dismissNotice: vi.fn(() => undefined),
  } satisfies LauncherController;
  return controller;
}

export function renderShell(model: LauncherModel) {
  const controller = fakeController(model);
  const view = render(<LauncherShell controller={controller} />);
  const show = (next: LauncherModel) => {
    controller.model = next;
    view.rerender(<LauncherShell controller={{ ...controller }} />);
  };
  return { controller, view, show };
}
