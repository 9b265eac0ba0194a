// How sizes, times, dates and progress are written on the screen.

import type { SelfUpdateProgress, UpdateProgress } from '../types';

// Binary units up to MiB, one decimal with a point; the unit is chosen before rounding.
export function formatBytes(bytes: number): string {
  if (!Number.isFinite(bytes) || bytes <= 0) return '0 B';
  if (bytes < 1024) return `${bytes} B`;
  const kib = bytes / 1024;
  if (kib < 1024) return `${kib.toFixed(1)} KiB`;
  return `${(kib / 1024).toFixed(1)} MiB`;
}

export function formatRemainingTime(seconds: number | null | undefined): string {
  if (seconds === null || seconds === undefined || !Number.isFinite(seconds)) return 'calculando';
  if (seconds < 60) return `${Math.max(0, Math.floor(seconds))}s`;
  return `${Math.floor(seconds / 60)}min ${Math.floor(seconds % 60)}s`;
}

const DATE_TIME_FORMAT = new Intl.DateTimeFormat('pt-BR', { dateStyle: 'short', timeStyle: 'short' });

// A timestamp in the local time zone; a text that is not a date is shown as it came.
export function formatDateTime(timestamp: string | null | undefined): string {
  if (timestamp === null || timestamp === undefined || timestamp === '') return 'em andamento';
  const instant = new Date(timestamp);
  if (Number.isNaN(instant.getTime())) return timestamp;
  return DATE_TIME_FORMAT.format(instant);
}

function clampPercent(value: number): number {
  return Math.min(100, Math.max(0, value));
}

export function updateProgressPercent(progress: UpdateProgress | null | undefined): number {
  if (!progress || !(progress.total_bytes > 0)) return 0;
  return clampPercent((progress.overall_bytes_downloaded / progress.total_bytes) * 100);
}

export function selfUpdateProgressPercent(progress: SelfUpdateProgress | null | undefined): number {
  if (!progress || progress.totalBytes === null || !(progress.totalBytes > 0)) return 0;
  return clampPercent((progress.downloadedBytes / progress.totalBytes) * 100);
}

// A percentage as the screens show it: whole, halves rounded up.
export function formatPercent(percent: number): string {
  return `${Math.round(percent)}%`;
}
