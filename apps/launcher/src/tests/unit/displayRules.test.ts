import { describe, expect, it } from 'vitest';
import {
  formatBytes,
  formatDateTime,
  formatPercent,
  formatRemainingTime,
  selfUpdateProgressPercent,
  updateProgressPercent,
} from '../../launcher/format';
import { operationText, selfUpdateTone } from '../../launcher/stateView';
import { errorMessageOf } from '../../pageRecords';
import { isLauncherUpdateBlocking, isSelfUpdatePending } from '../../selfUpdateRules';
import { progress, selfUpdate } from '../support/records';

describe('formatBytes', () => {
  it.each([
    [0, '0 B'],
    [-5, '0 B'],
    [Number.NaN, '0 B'],
    [Number.POSITIVE_INFINITY, '0 B'],
    [1, '1 B'],
    [1023, '1023 B'],
    [1024, '1.0 KiB'],
    [1536, '1.5 KiB'],
    // The unit is chosen before rounding: just below 1 MiB stays in KiB.
    [1048575, '1024.0 KiB'],
    [1048576, '1.0 MiB'],
    [2 * 1048576, '2.0 MiB'],
    [5 * 1024 ** 3, '5120.0 MiB'],
  ])('%s bytes read %s', (bytes, text) => {
    expect(formatBytes(bytes)).toBe(text);
  });
});

describe('formatRemainingTime', () => {
  it.each([
    [null, 'calculando'],
    [undefined, 'calculando'],
    [Number.NaN, 'calculando'],
    [-5, '0s'],
    [0, '0s'],
    [59.9, '59s'],
    [60, '1min 0s'],
    [65, '1min 5s'],
    [3725, '62min 5s'],
  ])('%s seconds read %s', (seconds, text) => {
    expect(formatRemainingTime(seconds)).toBe(text);
  });
});

describe('formatDateTime (local zone pinned to UTC)', () => {
  it.each([
    ['', 'em andamento'],
    [null, 'em andamento'],
    [undefined, 'em andamento'],
    ['not a date', 'not a date'],
    ['2025-03-01T12:00:00Z', '01/03/2025, 12:00'],
    ['2025-12-31T23:59:00+02:00', '31/12/2025, 21:59'],
  ])('%s reads %s', (timestamp, text) => {
    expect(formatDateTime(timestamp)).toBe(text);
  });
});

describe('progress percentages', () => {
  it.each([
    ['no record', null, 0],
    ['a total of 0', progress({ total_bytes: 0, overall_bytes_downloaded: 10 }), 0],
    ['a quarter', progress({ total_bytes: 400, overall_bytes_downloaded: 100 }), 25],
    ['more than the total', progress({ total_bytes: 100, overall_bytes_downloaded: 150 }), 100],
  ])('update progress with %s', (_name, record, percent) => {
    expect(updateProgressPercent(record)).toBe(percent);
  });

  it.each([
    ['no record', null, 0],
    ['an unknown total', { downloadedBytes: 500, totalBytes: null }, 0],
    ['a total of 0', { downloadedBytes: 500, totalBytes: 0 }, 0],
    ['a third', { downloadedBytes: 1, totalBytes: 3 }, 100 / 3],
    ['more than the total', { downloadedBytes: 9, totalBytes: 3 }, 100],
  ])('self-update progress with %s', (_name, record, percent) => {
    expect(selfUpdateProgressPercent(record)).toBeCloseTo(percent);
  });

  it('shows whole percentages with halves rounded up', () => {
    expect([formatPercent(33.33), formatPercent(12.5), formatPercent(99.6)]).toEqual(['33%', '13%', '100%']);
  });
});

describe('operation and self-update texts', () => {
  it('names the UI operation, or says that none runs', () => {
    expect(operationText('updating')).toBe('atualização em andamento');
    expect(operationText('loading-servers')).toBe('atualizando servidores');
    expect(operationText(null)).toBe('sem operação ativa');
    expect(operationText('something-else')).toBe('sem operação ativa');
    expect(operationText('toString')).toBe('sem operação ativa');
  });

  it.each([
    ['available', 'warning'],
    ['checking', 'busy'],
    ['up_to_date', 'success'],
    ['failed', 'danger'],
    ['idle', 'neutral'],
  ])('self-update state %s has the tone %s', (state, tone) => {
    expect(selfUpdateTone(state)).toBe(tone);
  });

  it.each([
    ['available', null, true, true],
    ['downloading', null, true, true],
    ['installing', null, true, true],
    ['up_to_date', 'checking-self-update', true, false],
    ['failed', 'installing-self-update', true, false],
    ['up_to_date', 'updating', false, false],
    ['checking', null, false, false],
  ] as const)(
    'self-update %s during %s: blocking %s, pending %s',
    (state, operation, blocking, pending) => {
      const record = selfUpdate({ state });
      expect(isLauncherUpdateBlocking(record, operation)).toBe(blocking);
      expect(isSelfUpdatePending(record)).toBe(pending);
    },
  );
});

describe('errorMessageOf', () => {
  it.each([
    ['a rejection text, unchanged', 'UPDATE_PLANNING: Nao foi possivel preparar a atualizacao.', 'UPDATE_PLANNING: Nao foi possivel preparar a atualizacao.'],
    ['an Error, by its message', new Error('Launcher bridge is not available'), 'Launcher bridge is not available'],
    ['a number', 42, 'Não foi possível concluir a operação.'],
    ['a plain object', { code: 'X' }, 'Não foi possível concluir a operação.'],
    ['nothing', undefined, 'Não foi possível concluir a operação.'],
  ])('gives %s', (_name, value, text) => {
    expect(errorMessageOf(value)).toBe(text);
  });
});
