import type { LauncherUiOperation } from '../model';
import type { LauncherStatusDto } from '../types';

export interface ActionPanelProps {
  status: LauncherStatusDto;
  busy: boolean;
  operation: LauncherUiOperation | null;
  launcherUpdateBlocking: boolean;
  onlineBlockReason: string | null;
  onCheck: () => void;
  onUpdate: () => void;
  onRepair: () => void;
  onCancel: () => void;
  onPlay: () => void;
}

function actionText(status: LauncherStatusDto, blocking: boolean, reason: string | null): string {
  if (blocking) return 'Atualização do launcher pendente antes de abrir o jogo.';
  if (reason) return reason;
  if (status.playEnabled) return 'Instalação validada localmente.';
  return 'Aguardando validação local.';
}

// A repair restores the installed version; while the pending plan installs another one, the update
// has to come first and the native side refuses the repair.
export function repairWaitsForUpdate(status: LauncherStatusDto): boolean {
  return (
    status.state === 'update_required' &&
    status.targetVersion !== null &&
    status.targetVersion !== status.installedVersion
  );
}

export const REPAIR_AFTER_UPDATE_TEXT = 'Reparo indisponível: baixe a atualização primeiro.';

export function ActionPanel(props: ActionPanelProps) {
  const { status, busy, operation, launcherUpdateBlocking, onlineBlockReason } = props;
  const playDisabled =
    !status.playEnabled || busy || launcherUpdateBlocking || onlineBlockReason !== null;
  const updateOffered = status.updateRequired || status.state === 'update_required';
  // Cancel stays usable while a download runs, whether the page or the native side started it.
  const cancelEnabled = operation === 'updating' || status.state === 'downloading';
  const repairWaits = repairWaitsForUpdate(status);

  return (
    <section className="action-panel" aria-labelledby="play-title" data-testid="action-panel">
      <h2 id="play-title">Zorvek Online</h2>
      <p>{actionText(status, launcherUpdateBlocking, onlineBlockReason)}</p>
      <button
        type="button"
        className="play-button"
        data-testid="play-button"
        disabled={playDisabled}
        onClick={props.onPlay}
      >
        {operation === 'launching' ? 'ABRINDO...' : 'JOGAR'}
      </button>
      <div className="button-grid" aria-label="Manutenção do jogo">
        <button
          type="button"
          className="secondary-button"
          data-testid="check-updates-button"
          disabled={busy}
          onClick={props.onCheck}
        >
          Verificar atualizações
        </button>
        {updateOffered && (
          <button
            type="button"
            className="secondary-button accent"
            data-testid="download-update-button"
            disabled={busy}
            onClick={props.onUpdate}
          >
            Baixar atualização
          </button>
        )}
        <button
          type="button"
          className="secondary-button"
          data-testid="repair-button"
          disabled={busy || repairWaits}
          aria-describedby={repairWaits ? 'repair-note' : undefined}
          onClick={props.onRepair}
        >
          Reparar arquivos
        </button>
        <button
          type="button"
          className="secondary-button"
          data-testid="cancel-update-button"
          disabled={!cancelEnabled}
          onClick={props.onCancel}
        >
          Cancelar
        </button>
      </div>
      {repairWaits && (
        <p id="repair-note" data-testid="repair-note">
          {REPAIR_AFTER_UPDATE_TEXT}
        </p>
      )}
    </section>
  );
}
