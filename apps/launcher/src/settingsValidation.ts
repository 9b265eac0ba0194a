// The settings that the page refuses before it asks the native side to save them.

import type { LauncherSettings } from './types';

// The host of the official update origin; the native side's production origin uses the same host.
export const PRODUCTION_UPDATE_HOST = 'updates.zorvek.example';

const LOCAL_HOSTS = new Set(['localhost', '127.0.0.1', '::1', '[::1]']);

// An absolute URL by the WHATWG URL Standard, or null.
export function parseUrl(text: string): URL | null {
  try {
    return new URL(text);
  } catch {
    return null;
  }
}

function originMessages(url: URL): string[] {
  const host = url.hostname.toLowerCase();
  const local = LOCAL_HOSTS.has(host);
  const production = host === PRODUCTION_UPDATE_HOST;
  const messages: string[] = [];
  if (url.protocol !== 'http:' && url.protocol !== 'https:') {
    messages.push('A URL de atualização deve usar HTTP ou HTTPS.');
  }
  if (url.pathname !== '/' || url.search !== '' || url.hash !== '') {
    messages.push('Informe apenas a origem do servidor, sem caminho, consulta ou fragmento.');
  }
  if (url.protocol === 'http:' && !local) {
    messages.push('HTTP só é permitido para localhost ou 127.0.0.1 em desenvolvimento.');
  }
  if (url.protocol === 'https:' && !local && !production) {
    messages.push(`A origem HTTPS de produção precisa ser ${PRODUCTION_UPDATE_HOST}.`);
  }
  if (!local && !production) {
    messages.push('Use a origem local segura ou a origem pública oficial de atualização.');
  }
  return messages;
}

const INVALID_URL = 'Informe uma URL válida para o servidor de atualização.';
const EMPTY_URL = 'A URL de atualização não pode ficar vazia.';
const PARALLEL_RANGE = 'Downloads paralelos devem ficar entre 1 e 16.';
const PARALLEL_WHOLE = 'Downloads paralelos devem ser um número inteiro.';
const TIMEOUT_RANGE = 'O tempo limite deve ficar entre 1 e 300 segundos.';
const TIMEOUT_WHOLE = 'O tempo limite deve ser um número inteiro de segundos.';

const parallelInRange = (value: number) => value >= 1 && value <= 16;
const timeoutInRange = (value: number) => value >= 1 && value <= 300;

// Every fault of the record, in a fixed order; empty when the record may be saved.
export function validateSettings(settings: LauncherSettings): string[] {
  const messages: string[] = [];
  const url = parseUrl(settings.update_base_url);
  if (url === null) {
    messages.push(INVALID_URL);
  } else {
    messages.push(...originMessages(url));
  }
  if (settings.update_base_url.trim() === '') {
    messages.push(EMPTY_URL);
  }
  if (!parallelInRange(settings.max_parallel_downloads)) {
    messages.push(PARALLEL_RANGE);
  }
  if (!timeoutInRange(settings.request_timeout_seconds)) {
    messages.push(TIMEOUT_RANGE);
  }
  return messages;
}

// The fields of the settings form that have a check of their own before the record is handed over.
export type CheckedSettingsField = 'update_base_url' | 'max_parallel_downloads' | 'request_timeout_seconds';

export interface FieldFault {
  field: CheckedSettingsField;
  message: string;
}

// The form's own field checks, in the order of the form: an address that is present and absolute, and
// whole numbers within their ranges. A record with a fault here is not handed to validateSettings.
export function checkSettingsFields(settings: LauncherSettings): FieldFault[] {
  const faults: FieldFault[] = [];
  if (settings.update_base_url.trim() === '') {
    faults.push({ field: 'update_base_url', message: EMPTY_URL });
  } else if (parseUrl(settings.update_base_url) === null) {
    faults.push({ field: 'update_base_url', message: INVALID_URL });
  }
  const wholeInRange = (
    field: CheckedSettingsField,
    value: number,
    inRange: (value: number) => boolean,
    range: string,
    whole: string,
  ) => {
    if (!inRange(value)) faults.push({ field, message: range });
    else if (!Number.isInteger(value)) faults.push({ field, message: whole });
  };
  wholeInRange('max_parallel_downloads', settings.max_parallel_downloads, parallelInRange, PARALLEL_RANGE, PARALLEL_WHOLE);
  wholeInRange('request_timeout_seconds', settings.request_timeout_seconds, timeoutInRange, TIMEOUT_RANGE, TIMEOUT_WHOLE);
  return faults;
}
