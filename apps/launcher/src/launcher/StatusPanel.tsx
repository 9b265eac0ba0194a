import type { LauncherUiOperation } from '../model';
import type { LauncherStatusDto, UpdateProgress } from '../types';
import {
  formatBytes,
  formatPercent,
  formatRemainingTime,
  updateProgressPercent,
} from './format';
import { isAfterDownload } from '../launcherPhases';
import { LAUNCHER_STATE_VIEW, operationText } from './stateView';

export interface StatusPanelProps {
  status: LauncherStatusDto;
  progress: UpdateProgress | null;
  operation: LauncherUiOperation | null;
}

// "2.0 MiB/s · 1min 5s · arquivos 3/12 · data/level1.pak"; the path only when there is one.
export function transferLine(progress: UpdateProgress): string {
  const parts = [
    `${formatBytes(progress.bytes_per_second)}/s`,
    formatRemainingTime(progress.estimated_remaining_seconds),
    `arquivos ${progress.files_completed}/${progress.total_files}`,
  ];
  if (typeof progress.current_file === 'string' && progress.current_file !== '') {
    parts.push(progress.current_file);
  }
  return parts.join(' · ');
}

export function StatusPanel({ status, progress, operation }: StatusPanelProps) {
  const view = LAUNCHER_STATE_VIEW[status.state];
  const percent = updateProgressPercent(progress);
  // Once the files are in, the bar keeps the download's last figure and its line names the phase.
  const progressLine = progress && (isAfterDownload(status.state) ? view.label : transferLine(progress));

  return (
    <section className="status-panel" aria-labelledby="status-title" data-testid="status-panel">
      <div className="status-heading" aria-live="polite">
        <span className={`state-pill ${view.tone}`} data-testid="launcher-state">
          {view.label}
        </span>
        <span className="operation-text" data-testid="launcher-operation">
          {operationText(operation)}
        </span>
      </div>
      <h2 id="status-title" data-testid="status-title">
        {status.statusText ? status.statusText : view.description}
      </h2>
      <p>{view.description}</p>
      <dl className="status-facts">
        <div>
          <dt>Instalada</dt>
          <dd>{status.installedVersion ?? 'não instalada'}</dd>
        </div>
        <div>
          <dt>Destino</dt>
          <dd>{status.targetVersion ?? 'sem atualização'}</dd>
        </div>
        <div>
          <dt>Operação</dt>
          <dd>{status.operationId ?? 'nenhuma'}</dd>
        </div>
      </dl>
      <div className="progress-area">
        <div className="progress-row">
          <strong>{formatPercent(percent)}</strong>
          <span>
            {progress
              ? `${formatBytes(progress.overall_bytes_downloaded)} de ${formatBytes(progress.total_bytes)}`
              : 'Sem download ativo'}
          </span>
        </div>
        <progress max={100} value={percent} aria-label="Progresso da atualização" />
        {progressLine && <p>{progressLine}</p>}
      </div>
    </section>
  );
}
