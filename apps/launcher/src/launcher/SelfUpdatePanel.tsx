import type { LauncherUiOperation } from '../model';
import type { SelfUpdateProgress, SelfUpdateStatus } from '../types';
import { formatBytes, formatPercent, selfUpdateProgressPercent } from './format';
import { selfUpdateTone } from './stateView';

export interface SelfUpdatePanelProps {
  status: SelfUpdateStatus;
  progress: SelfUpdateProgress | null;
  busy: boolean;
  operation: LauncherUiOperation | null;
  onCheck: () => void;
  onInstall: () => void;
}

export function SelfUpdatePanel({ status, progress, busy, operation, onCheck, onInstall }: SelfUpdatePanelProps) {
  const checkRuns = operation === 'checking-self-update' || status.state === 'checking';
  const installRuns = operation === 'installing-self-update' || status.state === 'installing';
  const installOffered = status.updateAvailable && status.state === 'available';
  const percent = selfUpdateProgressPercent(progress);

  return (
    <section
      className={`self-update-panel ${selfUpdateTone(status.state)}`}
      aria-labelledby="self-update-title"
      data-testid="self-update-panel"
    >
      <div>
        <p className="eyebrow">Launcher</p>
        <h2 id="self-update-title">Atualização assinada</h2>
        <p>{status.message}</p>
        <dl className="self-update-facts">
          <div>
            <dt>Instalado</dt>
            <dd>{status.currentVersion}</dd>
          </div>
          <div>
            <dt>Disponível</dt>
            <dd>{status.availableVersion ?? 'nenhuma'}</dd>
          </div>
        </dl>
      </div>
      {progress !== null && (
        <div className="self-update-progress">
          <div className="progress-row">
            <strong>{formatPercent(percent)}</strong>
            <span>
              {`${formatBytes(progress.downloadedBytes)} de ${
                progress.totalBytes === null ? 'tamanho desconhecido' : formatBytes(progress.totalBytes)
              }`}
            </span>
          </div>
          <progress max={100} value={percent} aria-label="Progresso da atualização do launcher" />
        </div>
      )}
      <div className="panel-actions">
        <button
          type="button"
          className="ghost-button"
          data-testid="check-launcher-update-button"
          disabled={busy || checkRuns || installRuns}
          onClick={onCheck}
        >
          {checkRuns ? 'Verificando...' : 'Verificar launcher'}
        </button>
        {installOffered && (
          <button
            type="button"
            className="secondary-button accent"
            data-testid="install-launcher-update-button"
            disabled={busy}
            onClick={onInstall}
          >
            Instalar atualização do launcher
          </button>
        )}
      </div>
    </section>
  );
}
