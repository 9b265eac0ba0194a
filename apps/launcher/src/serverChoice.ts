// How a server entry is keyed, labelled and chosen, and when online play is refused.

import type { ReadyModel } from './model';
import type {
  AuthSessionStatus,
  CoreStatus,
  LauncherStatusDto,
  ServerDirectoryEntryResponse,
} from './types';

export type OnlinePlayCheck = { allowed: true } | { allowed: false; message: string };

export function serverKey(entry: ServerDirectoryEntryResponse): string {
  return `${entry.server.serverId}::${entry.channel.channelId}`;
}

export function serverLabel(entry: ServerDirectoryEntryResponse): string {
  return `${entry.region.regionName} / ${entry.channel.channelName} (${entry.server.serverName})`;
}

export function findServerByKey(
  entries: readonly ServerDirectoryEntryResponse[],
  key: string | null,
): ServerDirectoryEntryResponse | null {
  if (key === null || key === '') return null;
  return entries.find((entry) => serverKey(entry) === key) ?? null;
}

export function selectedServer(model: ReadyModel): ServerDirectoryEntryResponse | null {
  return findServerByKey(model.servers, model.selectedServerKey);
}

// Accents and case do not matter when region and channel names are compared.
export function normalizeForMatch(text: string): string {
  return text
    .normalize('NFD')
    .replace(/[\u0300-\u036f]/g, '')
    .toLocaleLowerCase('pt-BR');
}

// The first South American "Canal 1" entry (by containment, so "Canal 10" counts), else the first entry.
export function defaultServerKey(entries: readonly ServerDirectoryEntryResponse[]): string | null {
  const preferred = entries.find((entry) => {
    const region = normalizeForMatch(entry.region.regionName);
    const channel = normalizeForMatch(entry.channel.channelName);
    return (
      (region.includes('south america') || region.includes('america do sul')) &&
      channel.includes('canal 1')
    );
  });
  const chosen = preferred ?? entries[0];
  return chosen ? serverKey(chosen) : null;
}

export function reconcileServerKey(
  key: string | null,
  entries: readonly ServerDirectoryEntryResponse[],
): string | null {
  if (findServerByKey(entries, key) !== null) return key;
  return defaultServerKey(entries);
}

function onlineRefusal(
  coreStatus: CoreStatus,
  session: AuthSessionStatus,
  entries: readonly ServerDirectoryEntryResponse[],
  key: string | null,
): string | null {
  if (!session.authenticated) return 'Entre para jogar online.';
  if (!coreStatus.live || !coreStatus.ready || coreStatus.error) return 'API do jogo indisponível.';
  if (entries.length === 0) return 'Nenhum servidor disponível.';
  if (findServerByKey(entries, key) === null) return 'Selecione um servidor.';
  return null;
}

// Why play is held back, or null. Offline play needs nothing online.
export function computeOnlineBlockReason(
  status: LauncherStatusDto,
  coreStatus: CoreStatus,
  session: AuthSessionStatus,
  entries: readonly ServerDirectoryEntryResponse[],
  key: string | null,
): string | null {
  if (status.state === 'offline_ready') return null;
  return onlineRefusal(coreStatus, session, entries, key);
}

export function onlinePlayPreflight(model: ReadyModel): OnlinePlayCheck {
  const message = onlineRefusal(
    model.coreStatus,
    model.authSession,
    model.servers,
    model.selectedServerKey,
  );
  return message === null ? { allowed: true } : { allowed: false, message };
}
