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

// Every fault of the record, in a fixed order; empty when the record may be saved.
export function validateSettings(settings: LauncherSettings): string[] {
  const messages: string[] = [];
  const url = parseUrl(settings.update_base_url);
  if (url === null) {
    messages.push('Informe uma URL válida para o servidor de atualização.');
  } else {
    messages.push(...originMessages(url));
  }
  if (settings.update_base_url.trim() === '') {
    messages.push('A URL de atualização não pode ficar vazia.');
  }
  if (!(settings.max_parallel_downloads >= 1 && settings.max_parallel_downloads <= 16)) {
    messages.push('Downloads paralelos devem ficar entre 1 e 16.');
  }
  if (!(settings.request_timeout_seconds >= 1 && settings.request_timeout_seconds <= 300)) {
    messages.push('O tempo limite deve ficar entre 1 e 300 segundos.');
  }
  return messages;
}
