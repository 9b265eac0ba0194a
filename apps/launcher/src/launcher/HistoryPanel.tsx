import { useMemo } from 'react';
import type { RepairHistoryDto, UpdateHistoryDto } from '../types';
import { formatDateTime } from './format';

export interface HistoryPanelProps {
  history: UpdateHistoryDto[];
  repairHistory: RepairHistoryDto[];
}

const UPDATES_SHOWN = 6;
const REPAIRS_SHOWN = 4;

// The lists arrive oldest first; the panel shows the most recent entries, newest first.
function latestFirst<T>(entries: readonly T[], count: number): T[] {
  return entries.slice(-count).reverse();
}

function whenText(entry: { startedAtUtc: string; finishedAtUtc: string | null }): string {
  return formatDateTime(entry.finishedAtUtc ?? entry.startedAtUtc);
}

export function HistoryPanel({ history, repairHistory }: HistoryPanelProps) {
  const updates = useMemo(() => latestFirst(history, UPDATES_SHOWN), [history]);
  const repairs = useMemo(() => latestFirst(repairHistory, REPAIRS_SHOWN), [repairHistory]);

  return (
    <section className="history-section" aria-labelledby="history-title" data-testid="history-panel">
      <div className="section-heading">
        <p className="eyebrow">Local</p>
        <h2 id="history-title">Histórico de atualização</h2>
      </div>
      {updates.length === 0 ? (
        <p className="empty-text">Nenhuma atualização registrada ainda.</p>
      ) : (
        <ol className="history-list">
          {updates.map((entry) => (
            <li key={entry.id}>
              <strong>{`${entry.operation} · ${entry.status}`}</strong>
              <span>{`${entry.fromVersion ?? 'novo'} → ${entry.toVersion ?? 'sem versão'}`}</span>
              <span>{whenText(entry)}</span>
            </li>
          ))}
        </ol>
      )}
      <h3>Reparos</h3>
      {repairs.length === 0 ? (
        <p className="empty-text">Nenhum reparo registrado ainda.</p>
      ) : (
        <ol className="history-list">
          {repairs.map((entry) => (
            <li key={entry.id}>
              <strong>{`${entry.status} · ${entry.filesRepaired}/${entry.filesChecked}`}</strong>
              <span>{entry.releaseVersion ?? 'sem versão'}</span>
              <span>{whenText(entry)}</span>
            </li>
          ))}
        </ol>
      )}
    </section>
  );
}
