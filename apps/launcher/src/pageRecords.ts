// The records that the page makes itself when a command is rejected or cannot give its value.

import type { LauncherUiOperation } from './model';
import type { AuthSessionStatus, CoreStatus, ErrorRecord, SelfUpdateStatus } from './types';

// The text of any rejection: the native side rejects with plain texts, the page's own faults are Errors.
export function errorMessageOf(value: unknown): string {
  if (value instanceof Error) return value.message;
  if (typeof value === 'string') return value;
  return 'Não foi possível concluir a operação.';
}

export function commandFailure(operation: LauncherUiOperation, rejection: unknown): ErrorRecord {
  const message = errorMessageOf(rejection);
  return { code: 'COMMAND_FAILED', message, diagnosticMessage: message, operation, retryable: true };
}

export function signedOutSession(): AuthSessionStatus {
  return {
    authenticated: false,
    account: null,
    accessTokenExpiresAtUtc: null,
    refreshTokenExpiresAtUtc: null,
  };
}

export function unavailableCoreStatus(rejection: unknown): CoreStatus {
  return {
    baseUrl: 'indisponível',
    live: false,
    ready: false,
    version: null,
    error: { code: 'CORE_STATUS_FAILED', message: errorMessageOf(rejection) },
  };
}

export function failedSelfUpdateStatus(currentVersion: string, message: string): SelfUpdateStatus {
  return {
    state: 'failed',
    currentVersion,
    availableVersion: null,
    notes: null,
    pubDate: null,
    downloadUrl: null,
    message,
    updateAvailable: false,
  };
}
