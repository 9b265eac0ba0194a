// When the launcher's own update holds play back.

import type { LauncherUiOperation } from './model';
import type { SelfUpdateStatus } from './types';

const PENDING_STATES = new Set(['available', 'downloading', 'installing']);

export function isSelfUpdatePending(status: SelfUpdateStatus): boolean {
  return PENDING_STATES.has(status.state);
}

export function isLauncherUpdateBlocking(
  status: SelfUpdateStatus,
  operation: LauncherUiOperation | null,
): boolean {
  return (
    operation === 'checking-self-update' ||
    operation === 'installing-self-update' ||
    isSelfUpdatePending(status)
  );
}
