import { describe, expect, it } from 'vitest';
import { unavailableCoreStatus } from '../../pageRecords';
import {
  computeOnlineBlockReason,
  defaultServerKey,
  normalizeForMatch,
  reconcileServerKey,
  serverLabel,
} from '../../serverChoice';
import {
  coreStatus,
  serverEntry,
  servers,
  signedIn,
  signedOut,
  status,
} from '../support/records';

describe('server keys and labels', () => {
  it('labels an entry by region, channel and server', () => {
    expect(serverLabel(serverEntry('sa-1', 'ch-2', 'América do Sul', 'Canal 2', 'Boreal'))).toBe(
      'América do Sul / Canal 2 (Boreal)',
    );
  });

  it('compares names without accents or case', () => {
    expect(normalizeForMatch('América do SUL')).toBe('america do sul');
    expect(normalizeForMatch('Canal Ç')).toBe('canal c');
  });
});

describe('defaultServerKey', () => {
  it.each([
    ['an empty list', [], null],
    ['no South American first channel: the first entry', [
      serverEntry('eu-1', 'ch-2', 'Europe', 'Canal 2'),
      serverEntry('sa-1', 'ch-2', 'América do Sul', 'Canal 2'),
    ], 'eu-1::ch-2'],
    ['the accented region name', servers(), 'sa-1::ch-1'],
    ['the English region name', [
      serverEntry('eu-1', 'ch-1', 'Europe', 'Canal 1'),
      serverEntry('sa-9', 'c1', 'South America East', 'CANAL 1'),
    ], 'sa-9::c1'],
    // Containment of text: Canal 10 matches "canal 1" and comes first.
    ['Canal 10 listed before Canal 1', [
      serverEntry('eu-1', 'ch-1', 'Europe', 'Canal 1'),
      serverEntry('sa-1', 'ch-10', 'América do Sul', 'Canal 10'),
      serverEntry('sa-1', 'ch-1', 'América do Sul', 'Canal 1'),
    ], 'sa-1::ch-10'],
  ])('%s', (_name, entries, key) => {
    expect(defaultServerKey(entries)).toBe(key);
  });
});

describe('reconcileServerKey', () => {
  it('keeps a key that the list still has, else falls back to the default', () => {
    expect(reconcileServerKey('sa-1::ch-2', servers())).toBe('sa-1::ch-2');
    expect(reconcileServerKey('gone::ch-1', servers())).toBe('sa-1::ch-1');
    expect(reconcileServerKey(null, servers())).toBe('sa-1::ch-1');
    expect(reconcileServerKey('sa-1::ch-2', [])).toBeNull();
  });
});

describe('computeOnlineBlockReason', () => {
  const up = coreStatus();
  const list = servers();
  it.each([
    ['offline play needs nothing online', status({ state: 'offline_ready' }), unavailableCoreStatus('x'), signedOut(), [], null, null],
    ['signed out comes first', status(), unavailableCoreStatus('x'), signedOut(), [], null, 'Entre para jogar online.'],
    ['the API down comes before the server rules', status(), coreStatus({ ready: false }), signedIn(), [], null, 'API do jogo indisponível.'],
    ['the API not live', status(), coreStatus({ live: false }), signedIn(), list, 'sa-1::ch-1', 'API do jogo indisponível.'],
    ['an API whose version could not be read', status(), coreStatus({ error: { code: 'UPDATE_SERVER_UNAVAILABLE', message: 'down' } }), signedIn(), list, 'sa-1::ch-1', 'API do jogo indisponível.'],
    ['no servers', status(), up, signedIn(), [], null, 'Nenhum servidor disponível.'],
    ['no entry selected', status(), up, signedIn(), list, null, 'Selecione um servidor.'],
    ['a key that names no entry', status(), up, signedIn(), list, 'gone::ch-1', 'Selecione um servidor.'],
    ['everything in place', status(), up, signedIn(), list, 'sa-1::ch-2', null],
  ])('%s', (_name, launcher, core, session, entries, key, reason) => {
    expect(computeOnlineBlockReason(launcher, core, session, entries, key)).toBe(reason);
  });
});
