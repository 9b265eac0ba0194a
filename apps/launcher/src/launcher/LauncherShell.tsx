// The launcher's only screen: loading, fatal, or the ready screen with its panels, all drawn from the
// controller's model.

import { useState } from 'react';
import type { LauncherController, ReadyModel } from '../model';
import { isLauncherUpdateBlocking } from '../selfUpdateRules';
import { computeOnlineBlockReason } from '../serverChoice';
import type { LauncherSettings } from '../types';
import { ActionPanel } from './ActionPanel';
import { ErrorPanel } from './ErrorPanel';
import { HistoryPanel } from './HistoryPanel';
import { NewsPanel } from './NewsPanel';
import { OnlinePanel } from './OnlinePanel';
import { RuntimePanel } from './RuntimePanel';
import { SelfUpdatePanel } from './SelfUpdatePanel';
import { SettingsDialog } from './SettingsDialog';
import { StatusPanel } from './StatusPanel';

export interface LauncherShellProps {
  controller: LauncherController;
}

export function LauncherShell({ controller }: LauncherShellProps) {
  // Outlives changes of the model's kind; only the dialog's own buttons and a successful save clear it.
  const [settingsOpen, setSettingsOpen] = useState(false);
  const { model } = controller;

  if (model.kind === 'loading') {
    return (
      <main className="launcher-shell" aria-busy="true" data-testid="launcher-loading">
        <section className="boot-panel" aria-labelledby="boot-title">
          <p className="eyebrow">Zorvek Online</p>
          <h1 id="boot-title">Iniciando launcher...</h1>
          <p role="status">Carregando serviços locais e estado da instalação.</p>
        </section>
      </main>
    );
  }

  if (model.kind === 'fatal') {
    return (
      <main className="launcher-shell" data-testid="launcher-fatal">
        <section className="boot-panel" aria-labelledby="fatal-title">
          <p className="eyebrow">Zorvek Online</p>
          <h1 id="fatal-title">Launcher indisponível</h1>
          <p role="alert">{model.message}</p>
          <button type="button" onClick={() => void controller.reload()}>
            Tentar novamente
          </button>
        </section>
      </main>
    );
  }

  return (
    <ReadyScreen
      controller={controller}
      model={model}
      settingsOpen={settingsOpen}
      setSettingsOpen={setSettingsOpen}
    />
  );
}

interface ReadyScreenProps {
  controller: LauncherController;
  model: ReadyModel;
  settingsOpen: boolean;
  setSettingsOpen: (open: boolean) => void;
}

function ReadyScreen({ controller, model, settingsOpen, setSettingsOpen }: ReadyScreenProps) {
  const { operation } = model;
  const busy = operation !== null;
  const shownError = model.commandError ?? model.launcherStatus.lastError ?? null;
  const launcherUpdateBlocking = isLauncherUpdateBlocking(model.selfUpdateStatus, operation);
  const onlineBlockReason = computeOnlineBlockReason(
    model.launcherStatus,
    model.coreStatus,
    model.authSession,
    model.servers,
    model.selectedServerKey,
  );

  // Callbacks start their operation and return at once; the outcome arrives through the model.
  const start = (operationToRun: () => Promise<unknown>) => () => void operationToRun();
  const saveAndClose = async (settings: LauncherSettings) => {
    if (await controller.saveSettings(settings)) setSettingsOpen(false);
  };

  return (
    <main className="launcher-shell" data-testid="launcher-shell">
      <div className="launcher-frame" data-testid="launcher-frame">
        <header className="top-bar">
          <div>
            <p className="eyebrow">Zorvek Online</p>
            <h1>Launcher</h1>
          </div>
          <div className="top-actions" aria-label="Ações do launcher">
            <span className="version-pill">{`v${model.appInfo.launcher_version}`}</span>
            <button
              type="button"
              className="ghost-button"
              data-testid="settings-button"
              onClick={() => setSettingsOpen(true)}
            >
              Configurações
            </button>
            <button
              type="button"
              className="ghost-button"
              data-testid="logs-button"
              disabled={busy}
              onClick={start(controller.openLogsFolder)}
            >
              Logs
            </button>
            <button
              type="button"
              className="ghost-button"
              data-testid="diagnostics-button"
              disabled={busy}
              onClick={start(controller.exportDiagnostics)}
            >
              Diagnóstico
            </button>
          </div>
        </header>

        <SelfUpdatePanel
          status={model.selfUpdateStatus}
          progress={model.selfUpdateProgress}
          busy={busy}
          operation={operation}
          onCheck={start(controller.checkLauncherUpdate)}
          onInstall={start(controller.installLauncherUpdate)}
        />

        <section className="hero-band" aria-labelledby="status-title">
          <StatusPanel status={model.launcherStatus} progress={model.progress} operation={operation} />
          <ActionPanel
            status={model.launcherStatus}
            busy={busy}
            operation={operation}
            launcherUpdateBlocking={launcherUpdateBlocking}
            onlineBlockReason={onlineBlockReason}
            onCheck={start(controller.checkForUpdates)}
            onUpdate={start(controller.downloadAndApplyUpdate)}
            onRepair={start(controller.repairInstallation)}
            onCancel={start(controller.cancelCurrentOperation)}
            onPlay={start(controller.launchGame)}
          />
        </section>

        {shownError && (
          <ErrorPanel
            error={shownError}
            onRetry={start(controller.retryLastOperation)}
            onDismiss={controller.dismissError}
          />
        )}

        {model.notice && (
          <section className="notice-panel" role="status" data-testid="launcher-notice">
            <p>{model.notice}</p>
            <button type="button" className="ghost-button" onClick={controller.dismissNotice}>
              Fechar
            </button>
          </section>
        )}

        {model.launcherStatus.state === 'offline_ready' && (
          <section className="notice-panel" role="status" data-testid="offline-ready-notice">
            <p>
              Modo offline ativo. A instalação local foi verificada, mas o servidor local não confirmou
              atualizações.
            </p>
          </section>
        )}

        <div className="content-grid">
          <OnlinePanel
            coreStatus={model.coreStatus}
            authSession={model.authSession}
            servers={model.servers}
            selectedServerKey={model.selectedServerKey}
            busy={busy}
            operation={operation}
            onLogin={controller.loginAccount}
            onRegister={controller.registerAccount}
            onLogout={start(controller.logoutAccount)}
            onRefreshServers={start(controller.refreshServers)}
            onSelectServer={controller.selectServer}
          />
          <NewsPanel news={model.news} unavailable={model.newsUnavailable} />
          <HistoryPanel history={model.history} repairHistory={model.repairHistory} />
          <RuntimePanel status={model.launcherStatus} runtimePath={model.appInfo.zorvek_home} />
        </div>

        {settingsOpen && (
          <SettingsDialog
            settings={model.settings}
            busy={operation === 'saving-settings'}
            cacheBusy={operation === 'clearing-cache'}
            onClose={() => setSettingsOpen(false)}
            onClearCache={start(controller.clearDownloadCache)}
            onSave={saveAndClose}
          />
        )}
      </div>
    </main>
  );
}
