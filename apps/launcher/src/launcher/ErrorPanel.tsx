import type { ErrorRecord } from '../types';

export interface ErrorPanelProps {
  error: ErrorRecord;
  onRetry: () => void;
  onDismiss: () => void;
}

export function ErrorPanel({ error, onRetry, onDismiss }: ErrorPanelProps) {
  return (
    <section className="error-panel" role="alert" aria-labelledby="error-title" data-testid="error-panel">
      <div>
        <h2 id="error-title">Ação não concluída</h2>
        <p>{error.message}</p>
        <p className="technical-code">{`Código ${error.code} · Operação ${error.operation}`}</p>
      </div>
      <div className="panel-actions">
        {error.retryable && (
          <button type="button" data-testid="retry-button" onClick={onRetry}>
            Tentar novamente
          </button>
        )}
        <button type="button" className="ghost-button" data-testid="dismiss-error-button" onClick={onDismiss}>
          Fechar
        </button>
      </div>
    </section>
  );
}
