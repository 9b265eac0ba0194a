// The launcher's only screen: loading, fatal, or the ready screen with its panels, all drawn from the
// controller's model.

import { useRef, useState } from 'react';
import type { LauncherController, ReadyModel } from '../model';
import { isLauncherUpdateBlocking } from '../selfUpdateRules';
import { computeOnlineBlockReason } from '../serverChoice';
import type { ErrorRecord, LauncherSettings } from '../types';
import { ActionPanel } from './ActionPanel';
import { ErrorPanel } from './ErrorPanel';
import { HistoryPanel } from './HistoryPanel';
import { NewsPanel } from './NewsPanel';
import { OnlinePanel } from './OnlinePanel';
import { PanelBoundary } from './PanelBoundary';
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
    <PanelBoundary className="launcher-shell" subject="a tela do launcher" resetKeys={[model]}>
      <ReadyScreen
        controller={controller}
        model={model}
        settingsOpen={settingsOpen}
        setSettingsOpen={setSettingsOpen}
      />
    </PanelBoundary>
  );
}

// The error of the last save, whether the page refused the record or the native side the command.
function saveErrorOf(error: ErrorRecord | null): ErrorRecord | null {
  return error && (error.operation === 'save_settings' || error.operation === 'saving-settings') ? error : null;
}

interface ReadyScreenProps {
  controller: LauncherController;
  model: ReadyModel;
  settingsOpen: boolean;
  setSettingsOpen: (open: boolean) => void;
}

function ReadyScreen({ controller, model, settingsOpen, setSettingsOpen }: ReadyScreenProps) {
  const settingsButton = useRef<HTMLButtonElement>(null);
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
              ref={settingsButton}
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

        <PanelBoundary
          className="self-update-panel neutral"
          subject="a atualização do launcher"
          resetKeys={[model.selfUpdateStatus, model.selfUpdateProgress, operation]}
        >
          <SelfUpdatePanel
            status={model.selfUpdateStatus}
            progress={model.selfUpdateProgress}
            busy={busy}
            operation={operation}
            onCheck={start(controller.checkLauncherUpdate)}
            onInstall={start(controller.installLauncherUpdate)}
          />
        </PanelBoundary>

        <section className="hero-band" aria-labelledby="status-title">
          <PanelBoundary
            className="status-panel"
            subject="o estado da instalação"
            resetKeys={[model.launcherStatus, model.progress, operation]}
          >
            <StatusPanel status={model.launcherStatus} progress={model.progress} operation={operation} />
          </PanelBoundary>
          <PanelBoundary
            className="action-panel"
            subject="as ações do jogo"
            resetKeys={[model.launcherStatus, operation, launcherUpdateBlocking, onlineBlockReason]}
          >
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
          </PanelBoundary>
        </section>

        {shownError && (
          <PanelBoundary className="error-panel" subject="o erro" resetKeys={[shownError]}>
            <ErrorPanel
              error={shownError}
              onRetry={start(controller.retryLastOperation)}
              onDismiss={controller.dismissError}
            />
          </PanelBoundary>
        )}

        {/* The notices' live region is always there, so a notice that appears in it is announced. */}
        <div className="live-region" role="status" aria-live="polite">
          {model.notice && (
            <section className="notice-panel" data-testid="launcher-notice">
              <p>{model.notice}</p>
              <button type="button" className="ghost-button" onClick={controller.dismissNotice}>
                Fechar
              </button>
            </section>
          )}

          {model.launcherStatus.state === 'offline_ready' && (
            <section className="notice-panel" data-testid="offline-ready-notice">
              <p>
                Modo offline ativo. A instalação local foi verificada, mas o servidor local não confirmou
                atualizações.
              </p>
            </section>
          )}
        </div>

        <div className="content-grid">
          <PanelBoundary
            className="online-section"
            subject="a conta e os servidores"
            resetKeys={[model.coreStatus, model.authSession, model.servers, model.selectedServerKey, operation]}
          >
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
          </PanelBoundary>
          <PanelBoundary className="news-section" subject="as notícias" resetKeys={[model.news, model.newsUnavailable]}>
            <NewsPanel news={model.news} unavailable={model.newsUnavailable} />
          </PanelBoundary>
          <PanelBoundary
            className="history-section"
            subject="o histórico"
            resetKeys={[model.history, model.repairHistory]}
          >
            <HistoryPanel history={model.history} repairHistory={model.repairHistory} />
          </PanelBoundary>
          <PanelBoundary
            className="runtime-section"
            subject="a instalação local"
            resetKeys={[model.launcherStatus, model.appInfo]}
          >
            <RuntimePanel status={model.launcherStatus} runtimePath={model.appInfo.zorvek_home} />
          </PanelBoundary>
        </div>

        {settingsOpen && (
          <SettingsDialog
            settings={model.settings}
            busy={operation === 'saving-settings'}
            cacheBusy={operation === 'clearing-cache'}
            saveError={saveErrorOf(model.commandError)}
            returnFocusTo={settingsButton}
            onClose={() => setSettingsOpen(false)}
            onClearCache={start(controller.clearDownloadCache)}
            onSave={saveAndClose}
          />
        )}
      </div>
    </main>
  );
}
