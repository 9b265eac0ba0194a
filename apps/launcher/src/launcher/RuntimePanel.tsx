import type { LauncherStatusDto } from '../types';
import { LAUNCHER_STATE_VIEW } from './stateView';

export interface RuntimePanelProps {
  status: LauncherStatusDto;
  runtimePath: string;
}

export function RuntimePanel({ status, runtimePath }: RuntimePanelProps) {
  return (
    <section className="runtime-section" aria-labelledby="runtime-title" data-testid="runtime-panel">
      <div className="section-heading">
        <p className="eyebrow">Sistema</p>
        <h2 id="runtime-title">Instalação local</h2>
      </div>
      <dl className="compact-list">
        <div>
          <dt>Runtime</dt>
          <dd>{runtimePath}</dd>
        </div>
        <div>
          <dt>Estado</dt>
          <dd>{LAUNCHER_STATE_VIEW[status.state].label}</dd>
        </div>
        <div>
          <dt>Play</dt>
          <dd>{status.playEnabled ? 'Liberado pelo núcleo nativo' : 'Bloqueado pelo núcleo nativo'}</dd>
        </div>
      </dl>
    </section>
  );
}
