import { describe, expect, it } from 'vitest';
import { checkSettingsFields, PRODUCTION_UPDATE_HOST, validateSettings } from '../../settingsValidation';
import { settings } from '../support/records';

const INVALID_URL = 'Informe uma URL válida para o servidor de atualização.';
const SCHEME = 'A URL de atualização deve usar HTTP ou HTTPS.';
const ORIGIN_ONLY = 'Informe apenas a origem do servidor, sem caminho, consulta ou fragmento.';
const HTTP_LOCAL_ONLY = 'HTTP só é permitido para localhost ou 127.0.0.1 em desenvolvimento.';
const HTTPS_PRODUCTION = `A origem HTTPS de produção precisa ser ${PRODUCTION_UPDATE_HOST}.`;
const NOT_ALLOWED = 'Use a origem local segura ou a origem pública oficial de atualização.';
const EMPTY = 'A URL de atualização não pode ficar vazia.';
const DOWNLOADS = 'Downloads paralelos devem ficar entre 1 e 16.';
const TIMEOUT = 'O tempo limite deve ficar entre 1 e 300 segundos.';

describe('validateSettings', () => {
  it.each([
    ['a loopback origin', 'http://127.0.0.1:7878', []],
    ['localhost with a trailing slash', 'http://LOCALHOST:7878/', []],
    ['the IPv6 loopback', 'http://[::1]:7878', []],
    ['the production origin', `https://${PRODUCTION_UPDATE_HOST}`, []],
    ['an empty address', '', [INVALID_URL, EMPTY]],
    ['blanks only', '   ', [INVALID_URL, EMPTY]],
    ['a relative address', 'updates/latest', [INVALID_URL]],
    ['a loopback origin with a path', 'http://127.0.0.1:7878/updates', [ORIGIN_ONLY]],
    ['a query', 'http://127.0.0.1:7878/?channel=beta', [ORIGIN_ONLY]],
    ['a fragment', 'http://127.0.0.1:7878/#top', [ORIGIN_ONLY]],
    ['http on a foreign host', 'http://updates.other.example', [HTTP_LOCAL_ONLY, NOT_ALLOWED]],
    ['http on the production host', `http://${PRODUCTION_UPDATE_HOST}`, [HTTP_LOCAL_ONLY]],
    ['https on a foreign host', 'https://updates.other.example', [HTTPS_PRODUCTION, NOT_ALLOWED]],
    ['https on loopback', 'https://127.0.0.1:7878', []],
    ['another scheme on loopback', 'ftp://127.0.0.1/', [SCHEME]],
    [
      'every origin fault at once',
      'ftp://files.other.example/pub?x#y',
      [SCHEME, ORIGIN_ONLY, NOT_ALLOWED],
    ],
  ])('%s', (_name, url, messages) => {
    expect(validateSettings(settings({ update_base_url: url }))).toEqual(messages);
  });

  it.each([
    [1, 1, []],
    [16, 300, []],
    [0, 30, [DOWNLOADS]],
    [17, 30, [DOWNLOADS]],
    [4, 0, [TIMEOUT]],
    [4, 301, [TIMEOUT]],
    [Number.NaN, Number.NaN, [DOWNLOADS, TIMEOUT]],
  ])('%s downloads and a time limit of %s s', (downloads, timeout, messages) => {
    const record = settings({ max_parallel_downloads: downloads, request_timeout_seconds: timeout });
    expect(validateSettings(record)).toEqual(messages);
  });

  it('collects every fault in order', () => {
    const record = settings({
      update_base_url: '',
      max_parallel_downloads: 0,
      request_timeout_seconds: 301,
    });
    expect(validateSettings(record)).toEqual([INVALID_URL, EMPTY, DOWNLOADS, TIMEOUT]);
  });
});

describe('checkSettingsFields', () => {
  const DOWNLOADS_WHOLE = 'Downloads paralelos devem ser um número inteiro.';
  const TIMEOUT_WHOLE = 'O tempo limite deve ser um número inteiro de segundos.';

  // The checks that stand in for the web view's own: nothing here may depend on the origin rules.
  it.each([
    ['a loopback origin with a path (left to validateSettings)', { update_base_url: 'http://127.0.0.1:7878/updates' }, []],
    ['an empty address', { update_base_url: '' }, [['update_base_url', EMPTY]]],
    ['blanks only', { update_base_url: '  ' }, [['update_base_url', EMPTY]]],
    ['a relative address', { update_base_url: 'updates/latest' }, [['update_base_url', INVALID_URL]]],
    ['0 downloads (an emptied field)', { max_parallel_downloads: 0 }, [['max_parallel_downloads', DOWNLOADS]]],
    ['17 downloads', { max_parallel_downloads: 17 }, [['max_parallel_downloads', DOWNLOADS]]],
    ['2.5 downloads', { max_parallel_downloads: 2.5 }, [['max_parallel_downloads', DOWNLOADS_WHOLE]]],
    ['a time limit of 301 s', { request_timeout_seconds: 301 }, [['request_timeout_seconds', TIMEOUT]]],
    ['a time limit of 1.5 s', { request_timeout_seconds: 1.5 }, [['request_timeout_seconds', TIMEOUT_WHOLE]]],
    ['the edges 1 and 300', { max_parallel_downloads: 16, request_timeout_seconds: 300 }, []],
    [
      'every field at once, in the order of the form',
      { update_base_url: 'nope', max_parallel_downloads: 0.5, request_timeout_seconds: 0 },
      [['update_base_url', INVALID_URL], ['max_parallel_downloads', DOWNLOADS], ['request_timeout_seconds', TIMEOUT]],
    ],
  ] as const)('%s', (_name, overrides, faults) => {
    const found = checkSettingsFields(settings(overrides)).map((fault) => [fault.field, fault.message]);
    expect(found).toEqual(faults);
  });
});
