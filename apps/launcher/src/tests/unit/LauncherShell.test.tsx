import { fireEvent, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { panelFallbackText } from '../../launcher/PanelBoundary';
import type { ReadyModel } from '../../model';
import {
  coreError,
  coreStatus,
  newsItems,
  progress,
  repairRows,
  selfUpdate,
  signedIn,
  status,
  updateRequiredStatus,
  updateRows,
} from '../support/records';
import { readyModel, renderShell } from '../support/shellHarness';

type Button = 'enabled' | 'disabled' | 'absent';

function buttonState(testId: string): Button {
  const button = screen.queryByTestId(testId) as HTMLButtonElement | null;
  if (!button) return 'absent';
  return button.disabled ? 'disabled' : 'enabled';
}

const BUTTONS = [
  'settings-button',
  'logs-button',
  'diagnostics-button',
  'check-launcher-update-button',
  'install-launcher-update-button',
  'play-button',
  'check-updates-button',
  'download-update-button',
  'repair-button',
  'cancel-update-button',
] as const;

// One row per model: the state of every button of the top bar, self-update and action panels.
const BUTTON_TABLE: Array<[string, Partial<ReadyModel>, Record<(typeof BUTTONS)[number], Button>]> = [
  [
    'ready, signed out: play waits for a sign-in',
    {},
    { 'settings-button': 'enabled', 'logs-button': 'enabled', 'diagnostics-button': 'enabled', 'check-launcher-update-button': 'enabled', 'install-launcher-update-button': 'absent', 'play-button': 'disabled', 'check-updates-button': 'enabled', 'download-update-button': 'absent', 'repair-button': 'enabled', 'cancel-update-button': 'disabled' },
  ],
  [
    'ready, signed in, a server chosen',
    { authSession: signedIn() },
    { 'settings-button': 'enabled', 'logs-button': 'enabled', 'diagnostics-button': 'enabled', 'check-launcher-update-button': 'enabled', 'install-launcher-update-button': 'absent', 'play-button': 'enabled', 'check-updates-button': 'enabled', 'download-update-button': 'absent', 'repair-button': 'enabled', 'cancel-update-button': 'disabled' },
  ],
  [
    'an update running: cancel is the only usable action',
    { authSession: signedIn(), launcherStatus: updateRequiredStatus(), operation: 'updating' },
    { 'settings-button': 'enabled', 'logs-button': 'disabled', 'diagnostics-button': 'disabled', 'check-launcher-update-button': 'disabled', 'install-launcher-update-button': 'absent', 'play-button': 'disabled', 'check-updates-button': 'disabled', 'download-update-button': 'disabled', 'repair-button': 'disabled', 'cancel-update-button': 'enabled' },
  ],
  [
    'the native side downloading with no UI operation',
    { launcherStatus: status({ state: 'downloading', playEnabled: false }) },
    { 'settings-button': 'enabled', 'logs-button': 'enabled', 'diagnostics-button': 'enabled', 'check-launcher-update-button': 'enabled', 'install-launcher-update-button': 'absent', 'play-button': 'disabled', 'check-updates-button': 'enabled', 'download-update-button': 'absent', 'repair-button': 'enabled', 'cancel-update-button': 'enabled' },
  ],
  [
    'another operation running: cancel stays disabled',
    { operation: 'repairing' },
    { 'settings-button': 'enabled', 'logs-button': 'disabled', 'diagnostics-button': 'disabled', 'check-launcher-update-button': 'disabled', 'install-launcher-update-button': 'absent', 'play-button': 'disabled', 'check-updates-button': 'disabled', 'download-update-button': 'absent', 'repair-button': 'disabled', 'cancel-update-button': 'disabled' },
  ],
  [
    'an update required by state',
    { launcherStatus: status({ state: 'update_required', playEnabled: false }) },
    { 'settings-button': 'enabled', 'logs-button': 'enabled', 'diagnostics-button': 'enabled', 'check-launcher-update-button': 'enabled', 'install-launcher-update-button': 'absent', 'play-button': 'disabled', 'check-updates-button': 'enabled', 'download-update-button': 'enabled', 'repair-button': 'enabled', 'cancel-update-button': 'disabled' },
  ],
  [
    'an update required by flag only',
    { launcherStatus: status({ updateRequired: true }) },
    { 'settings-button': 'enabled', 'logs-button': 'enabled', 'diagnostics-button': 'enabled', 'check-launcher-update-button': 'enabled', 'install-launcher-update-button': 'absent', 'play-button': 'disabled', 'check-updates-button': 'enabled', 'download-update-button': 'enabled', 'repair-button': 'enabled', 'cancel-update-button': 'disabled' },
  ],
  [
    'a launcher update available holds play back',
    { authSession: signedIn(), selfUpdateStatus: selfUpdate({ state: 'available', updateAvailable: true, availableVersion: '0.2.0' }) },
    { 'settings-button': 'enabled', 'logs-button': 'enabled', 'diagnostics-button': 'enabled', 'check-launcher-update-button': 'enabled', 'install-launcher-update-button': 'enabled', 'play-button': 'disabled', 'check-updates-button': 'enabled', 'download-update-button': 'absent', 'repair-button': 'enabled', 'cancel-update-button': 'disabled' },
  ],
  [
    'a launcher update downloading: no install offered',
    { authSession: signedIn(), selfUpdateStatus: selfUpdate({ state: 'downloading', updateAvailable: true }) },
    { 'settings-button': 'enabled', 'logs-button': 'enabled', 'diagnostics-button': 'enabled', 'check-launcher-update-button': 'enabled', 'install-launcher-update-button': 'absent', 'play-button': 'disabled', 'check-updates-button': 'enabled', 'download-update-button': 'absent', 'repair-button': 'enabled', 'cancel-update-button': 'disabled' },
  ],
  [
    'a launcher check running natively',
    { selfUpdateStatus: selfUpdate({ state: 'checking' }) },
    { 'settings-button': 'enabled', 'logs-button': 'enabled', 'diagnostics-button': 'enabled', 'check-launcher-update-button': 'disabled', 'install-launcher-update-button': 'absent', 'play-button': 'disabled', 'check-updates-button': 'enabled', 'download-update-button': 'absent', 'repair-button': 'enabled', 'cancel-update-button': 'disabled' },
  ],
  [
    'an update to another version pending: the repair waits for it',
    { authSession: signedIn(), launcherStatus: updateRequiredStatus() },
    { 'settings-button': 'enabled', 'logs-button': 'enabled', 'diagnostics-button': 'enabled', 'check-launcher-update-button': 'enabled', 'install-launcher-update-button': 'absent', 'play-button': 'disabled', 'check-updates-button': 'enabled', 'download-update-button': 'enabled', 'repair-button': 'disabled', 'cancel-update-button': 'disabled' },
  ],
  [
    'damaged files of the installed version: the repair is offered',
    { authSession: signedIn(), launcherStatus: updateRequiredStatus({ targetVersion: '1.0.0' }) },
    { 'settings-button': 'enabled', 'logs-button': 'enabled', 'diagnostics-button': 'enabled', 'check-launcher-update-button': 'enabled', 'install-launcher-update-button': 'absent', 'play-button': 'disabled', 'check-updates-button': 'enabled', 'download-update-button': 'enabled', 'repair-button': 'enabled', 'cancel-update-button': 'disabled' },
  ],
  [
    'a failed or blocked launcher can still check and repair',
    { launcherStatus: status({ state: 'blocked', playEnabled: false, targetVersion: '1.1.0' }) },
    { 'settings-button': 'enabled', 'logs-button': 'enabled', 'diagnostics-button': 'enabled', 'check-launcher-update-button': 'enabled', 'install-launcher-update-button': 'absent', 'play-button': 'disabled', 'check-updates-button': 'enabled', 'download-update-button': 'absent', 'repair-button': 'enabled', 'cancel-update-button': 'disabled' },
  ],
  [
    'offline play needs no sign-in',
    { launcherStatus: status({ state: 'offline_ready' }), coreStatus: coreStatus({ live: false }), servers: [], selectedServerKey: null },
    { 'settings-button': 'enabled', 'logs-button': 'enabled', 'diagnostics-button': 'enabled', 'check-launcher-update-button': 'enabled', 'install-launcher-update-button': 'absent', 'play-button': 'enabled', 'check-updates-button': 'enabled', 'download-update-button': 'absent', 'repair-button': 'enabled', 'cancel-update-button': 'disabled' },
  ],
];

describe('ready screen buttons', () => {
  it.each(BUTTON_TABLE)('%s', (_name, overrides, expected) => {
    renderShell(readyModel(overrides));
    const actual = Object.fromEntries(BUTTONS.map((testId) => [testId, buttonState(testId)]));
    expect(actual).toEqual(expected);
  });

  it.each([
    ['a launcher update pending, even with a block reason', { selfUpdateStatus: selfUpdate({ state: 'installing' }) }, 'Atualização do launcher pendente antes de abrir o jogo.'],
    ['a block reason', {}, 'Entre para jogar online.'],
    ['play enabled', { authSession: signedIn() }, 'Instalação validada localmente.'],
    ['play not enabled', { authSession: signedIn(), launcherStatus: status({ playEnabled: false }) }, 'Aguardando validação local.'],
  ])('the action text with %s', (_name, overrides, text) => {
    renderShell(readyModel(overrides));
    expect(within(screen.getByTestId('action-panel')).getByText(text)).toBeTruthy();
  });

  it.each([
    ['another version pending', updateRequiredStatus(), true],
    ['nothing installed yet', updateRequiredStatus({ installedVersion: null }), true],
    ['the installed version to restore', updateRequiredStatus({ targetVersion: '1.0.0' }), false],
    ['a ready installation with a stored target', status({ targetVersion: '1.1.0' }), false],
  ])('says why the repair waits, with %s', (_name, launcherStatus, waits) => {
    renderShell(readyModel({ launcherStatus }));
    const note = screen.queryByTestId('repair-note');
    const repair = screen.getByTestId('repair-button') as HTMLButtonElement;
    expect(repair.disabled).toBe(waits);
    expect(note?.textContent ?? null).toBe(waits ? 'Reparo indisponível: baixe a atualização primeiro.' : null);
    expect(repair.getAttribute('aria-describedby')).toBe(waits ? note!.id : null);
  });

  it('labels the running operations on their buttons', () => {
    const { show } = renderShell(readyModel({ operation: 'launching', authSession: signedIn() }));
    expect(screen.getByTestId('play-button').textContent).toBe('ABRINDO...');
    show(readyModel({ operation: 'checking-self-update' }));
    expect(screen.getByTestId('check-launcher-update-button').textContent).toBe('Verificando...');
    expect(screen.getByTestId('launcher-operation').textContent).toBe('verificando atualização do launcher');
  });

  it('starts the operation bound to each button', async () => {
    const user = userEvent.setup({ delay: null });
    const { controller } = renderShell(
      readyModel({ authSession: signedIn(), launcherStatus: status({ updateRequired: true }), commandError: coreError() }),
    );
    const clicks: Array<[string, keyof typeof controller]> = [
      ['logs-button', 'openLogsFolder'],
      ['diagnostics-button', 'exportDiagnostics'],
      ['check-launcher-update-button', 'checkLauncherUpdate'],
      ['check-updates-button', 'checkForUpdates'],
      ['download-update-button', 'downloadAndApplyUpdate'],
      ['repair-button', 'repairInstallation'],
      ['retry-button', 'retryLastOperation'],
      ['dismiss-error-button', 'dismissError'],
    ];
    for (const [testId, operation] of clicks) {
      await user.click(screen.getByTestId(testId));
      expect(controller[operation], testId).toHaveBeenCalledTimes(1);
    }
  });
});

// The bar carries the area's name; the area is found from it.
const progressArea = () => screen.getByLabelText('Progresso da atualização').closest('.progress-area')!;

describe('status panel', () => {
  it('shows no download without a progress record', () => {
    renderShell(readyModel());
    const area = progressArea();
    expect(area.querySelector('strong')?.textContent).toBe('0%');
    expect(area.querySelector('span')?.textContent).toBe('Sem download ativo');
    expect(area.querySelectorAll('p')).toHaveLength(0);
    expect((area.querySelector('progress') as HTMLProgressElement).value).toBe(0);
  });

  it.each([
    ['a full record', progress(), '2.0 MiB/s · 1min 5s · arquivos 3/12 · data/level1.pak'],
    ['no estimate and no file', progress({ estimated_remaining_seconds: null, current_file: null }), '2.0 MiB/s · calculando · arquivos 3/12'],
    ['an empty file name', progress({ current_file: '' }), '2.0 MiB/s · 1min 5s · arquivos 3/12'],
  ])('writes the transfer line of %s', (_name, record, line) => {
    renderShell(readyModel({ progress: record }));
    const area = progressArea();
    expect(area.querySelector('strong')?.textContent).toBe('25%');
    expect(area.querySelector('span')?.textContent).toBe('3.0 MiB de 12.0 MiB');
    expect(area.querySelector('p')?.textContent).toBe(line);
  });

  it.each([
    ['downloading', 'Baixando', '2.0 MiB/s · 1min 5s · arquivos 3/12 · data/level1.pak'],
    ['verifying', 'Verificando integridade', 'Verificando integridade'],
    ['applying', 'Aplicando', 'Aplicando'],
  ] as const)('while %s the pill reads %s and the bar keeps the download figure', (state, label, line) => {
    renderShell(readyModel({ launcherStatus: status({ state, playEnabled: false, statusText: '' }), progress: progress() }));
    expect(screen.getByTestId('launcher-state').textContent).toBe(label);
    expect(screen.getByTestId('launcher-state').className).toBe('state-pill busy');
    const area = progressArea();
    expect(area.querySelector('strong')?.textContent).toBe('25%');
    expect((area.querySelector('progress') as HTMLProgressElement).value).toBe(25);
    expect(area.querySelector('p')?.textContent).toBe(line);
  });

  it('falls back to the state description and to the fact placeholders', () => {
    renderShell(readyModel({ launcherStatus: status({ state: 'idle', statusText: '', installedVersion: null }) }));
    const panel = screen.getByTestId('status-panel');
    const description = 'O launcher está pronto para iniciar uma verificação local.';
    expect(screen.getByTestId('status-title').textContent).toBe(description);
    expect(within(panel).getAllByText(description)).toHaveLength(2);
    expect(screen.getByTestId('launcher-state').textContent).toBe('Aguardando');
    expect(screen.getByTestId('launcher-state').className).toBe('state-pill neutral');
    expect(screen.getByTestId('launcher-operation').textContent).toBe('sem operação ativa');
    const facts = [...panel.querySelectorAll('dd')].map((dd) => dd.textContent);
    expect(facts).toEqual(['não instalada', 'sem atualização', 'nenhuma']);
  });
});

describe('error and notice panels', () => {
  it('shows the command error before the status error, and the status error alone', () => {
    const { show } = renderShell(
      readyModel({ launcherStatus: status({ lastError: coreError() }), commandError: coreError({ code: 'APPLY', message: 'Nao foi possivel aplicar a atualizacao.', operation: 'apply' }) }),
    );
    const panel = () => screen.getByTestId('error-panel');
    expect(within(panel()).getByText('Nao foi possivel aplicar a atualizacao.')).toBeTruthy();
    expect(panel().querySelector('.technical-code')?.textContent).toBe('Código APPLY · Operação apply');

    show(readyModel({ launcherStatus: status({ lastError: coreError() }) }));
    expect(panel().querySelector('.technical-code')?.textContent).toBe('Código HASH_MISMATCH · Operação download');
    expect(screen.getByTestId('retry-button').textContent).toBe('Tentar novamente');
  });

  it('offers only "Fechar" for an error that cannot be retried', () => {
    renderShell(readyModel({ commandError: coreError({ retryable: false }) }));
    expect(screen.queryByTestId('retry-button')).toBeNull();
    expect(screen.getByTestId('dismiss-error-button').textContent).toBe('Fechar');
  });

  it('shows a notice only when it has text, before the offline notice', async () => {
    const { show, controller } = renderShell(readyModel({ notice: '' }));
    expect(screen.queryByTestId('launcher-notice')).toBeNull();
    expect(screen.queryByTestId('error-panel')).toBeNull();

    show(readyModel({ notice: 'Jogo iniciado.', launcherStatus: status({ state: 'offline_ready' }) }));
    const notice = screen.getByTestId('launcher-notice');
    const offline = screen.getByTestId('offline-ready-notice');
    expect(notice.compareDocumentPosition(offline) & Node.DOCUMENT_POSITION_FOLLOWING).toBeTruthy();
    expect(offline.textContent).toBe(
      'Modo offline ativo. A instalação local foi verificada, mas o servidor local não confirmou atualizações.',
    );
    await userEvent.click(within(notice).getByText('Fechar'));
    expect(controller.dismissNotice).toHaveBeenCalledTimes(1);
  });
});

describe('live regions', () => {
  it('keeps the notices\' polite region mounted before any notice, and shows notices inside it', () => {
    const { show } = renderShell(readyModel());
    const region = screen.getByRole('status');
    expect(region.getAttribute('aria-live')).toBe('polite');
    expect(region.children).toHaveLength(0);

    show(readyModel({ notice: 'Jogo iniciado.', launcherStatus: status({ state: 'offline_ready' }) }));
    expect(screen.getByRole('status')).toBe(region);
    expect([...region.children].map((child) => child.getAttribute('data-testid'))).toEqual([
      'launcher-notice',
      'offline-ready-notice',
    ]);
  });

  it('announces the state and operation politely from a region that is always there', () => {
    const { show } = renderShell(readyModel());
    const heading = screen.getByTestId('launcher-state').parentElement!;
    expect(heading.getAttribute('aria-live')).toBe('polite');
    show(readyModel({ launcherStatus: status({ state: 'verifying', playEnabled: false }), operation: 'updating' }));
    expect(screen.getByTestId('launcher-state').parentElement).toBe(heading);
    expect(heading.textContent).toBe('Verificando integridadeatualização em andamento');
  });
});

describe('self-update panel', () => {
  it('shows its tone, facts and a progress of unknown size', () => {
    renderShell(
      readyModel({
        selfUpdateStatus: selfUpdate({ state: 'downloading', availableVersion: '0.2.0', message: 'Baixando atualizacao assinada do launcher.' }),
        selfUpdateProgress: { downloadedBytes: 2048, totalBytes: null },
      }),
    );
    const panel = screen.getByTestId('self-update-panel');
    expect(panel.className).toBe('self-update-panel busy');
    expect([...panel.querySelectorAll('dd')].map((dd) => dd.textContent)).toEqual(['0.1.3', '0.2.0']);
    const bar = within(panel).getByLabelText('Progresso da atualização do launcher');
    expect(bar.tagName).toBe('PROGRESS');
    const block = bar.closest('.self-update-progress')!;
    expect(block.querySelector('strong')?.textContent).toBe('0%');
    expect(block.querySelector('span')?.textContent).toBe('2.0 KiB de tamanho desconhecido');
  });

  it('says "nenhuma" without an available version and hides the progress without a record', () => {
    renderShell(readyModel());
    const panel = screen.getByTestId('self-update-panel');
    expect(panel.className).toBe('self-update-panel success');
    expect(panel.querySelectorAll('dd')[1].textContent).toBe('nenhuma');
    expect(panel.querySelector('.self-update-progress')).toBeNull();
  });
});

describe('news and history', () => {
  it('shows the first four news items in the order received', () => {
    renderShell(readyModel({ news: newsItems(6) }));
    const titles = [...screen.getByTestId('news-panel').querySelectorAll('h3')].map((h3) => h3.textContent);
    expect(titles).toEqual(['Notícia 1', 'Notícia 2', 'Notícia 3', 'Notícia 4']);
    const time = screen.getByTestId('news-panel').querySelector('time')!;
    expect(time.getAttribute('datetime')).toBe('2025-03-01T12:00:00Z');
    expect(time.textContent).toBe('01/03/2025, 12:00');
  });

  it.each([
    [true, [], 'Notícias locais indisponíveis agora.'],
    [false, [], 'Sem notícias locais no momento.'],
  ])('unavailable %s with %j shows its text', (unavailable, news, text) => {
    renderShell(readyModel({ news, newsUnavailable: unavailable }));
    const panel = screen.getByTestId('news-panel');
    expect(panel.querySelector('.empty-text')?.textContent).toBe(text);
    expect(panel.querySelectorAll('.empty-text')).toHaveLength(1);
  });

  it('shows the newest six updates and four repairs, newest first', () => {
    renderShell(readyModel({ history: updateRows(8), repairHistory: repairRows(5) }));
    const [updates, repairs] = screen.getByTestId('history-panel').querySelectorAll('ol');
    const firstSpans = (list: Element) => [...list.querySelectorAll('li')].map((li) => li.querySelector('span')!.textContent);
    expect(firstSpans(updates)).toEqual([
      '1.6.0 → 1.7.0',
      '1.5.0 → 1.6.0',
      '1.4.0 → 1.5.0',
      '1.3.0 → 1.4.0',
      '1.2.0 → 1.3.0',
      '1.1.0 → 1.2.0',
    ]);
    expect([...repairs.querySelectorAll('strong')].map((strong) => strong.textContent)).toEqual([
      'repaired · 5/10',
      'repaired · 4/10',
      'repaired · 3/10',
      'repaired · 2/10',
    ]);
  });

  it('writes a row without versions or end time from its start time', () => {
    const row = { ...updateRows(1)[0], fromVersion: null, toVersion: '1.2.0', finishedAtUtc: null, status: 'downloading' };
    const odd = { ...repairRows(1)[0], releaseVersion: null, finishedAtUtc: 'yesterday' };
    renderShell(readyModel({ history: [row], repairHistory: [odd] }));
    const items = screen.getByTestId('history-panel').querySelectorAll('li');
    expect([...items[0].children].map((child) => child.textContent)).toEqual([
      'apply · downloading',
      'novo → 1.2.0',
      '01/01/2025, 10:00',
    ]);
    expect([...items[1].children].map((child) => child.textContent)).toEqual(['repaired · 1/10', 'sem versão', 'yesterday']);
  });

  it('says when there is no history yet', () => {
    renderShell(readyModel());
    const texts = [...screen.getByTestId('history-panel').querySelectorAll('.empty-text')].map((p) => p.textContent);
    expect(texts).toEqual(['Nenhuma atualização registrada ainda.', 'Nenhum reparo registrado ainda.']);
  });
});

describe('loading, fatal and frame', () => {
  it('shows the loading screen without controls', () => {
    renderShell({ kind: 'loading' });
    expect(screen.getByTestId('launcher-loading').getAttribute('aria-busy')).toBe('true');
    expect(screen.getByRole('heading', { level: 1 }).textContent).toBe('Iniciando launcher...');
    expect(screen.queryAllByRole('button')).toHaveLength(0);
  });

  it('shows the fatal message unchanged and reloads on retry', async () => {
    const { controller } = renderShell({ kind: 'fatal', message: 'DATABASE: Falha no banco de dados local.' });
    expect(screen.getByRole('alert').textContent).toBe('DATABASE: Falha no banco de dados local.');
    await userEvent.click(screen.getByRole('button', { name: 'Tentar novamente' }));
    expect(controller.reload).toHaveBeenCalledTimes(1);
  });

  it('shows the version pill, the runtime facts and the panels in order', () => {
    renderShell(readyModel());
    expect(document.querySelector('.version-pill')?.textContent).toBe('v0.1.3');
    const runtime = [...screen.getByTestId('runtime-panel').querySelectorAll('dd')].map((dd) => dd.textContent);
    expect(runtime).toEqual(['/home/player/.local/share/ZorvekOnline', 'Pronto para jogar', 'Liberado pelo núcleo nativo']);
    const grid = document.querySelector('.content-grid')!;
    expect([...grid.children].map((child) => child.getAttribute('data-testid'))).toEqual([
      'online-panel',
      'news-panel',
      'history-panel',
      'runtime-panel',
    ]);
  });

  it('keeps the settings dialog open across a change of the model kind', () => {
    const { show } = renderShell(readyModel());
    fireEvent.click(screen.getByTestId('settings-button'));
    show({ kind: 'loading' });
    show(readyModel());
    expect(screen.getByTestId('settings-dialog')).toBeTruthy();
  });
});

describe('panel fallbacks', () => {
  // React reports every fault a boundary catches; the tests below cause them on purpose.
  afterEach(() => vi.restoreAllMocks());
  const quietly = () => vi.spyOn(console, 'error').mockImplementation(() => undefined);
  const fallbacks = () => screen.queryAllByTestId('panel-fallback').map((node) => node.textContent);

  it.each([
    ['a launcher state outside the table', { launcherStatus: status({ state: 'hibernating' as never }) }, ['o estado da instalação', 'a instalação local']],
    ['news that are no list', { news: null as never }, ['as notícias']],
    ['a self-update status that is no record', { selfUpdateStatus: null as never }, ['a tela do launcher']],
  ])('%s', (_name, overrides, subjects) => {
    quietly();
    renderShell(readyModel(overrides));
    expect(fallbacks()).toEqual(subjects.map(panelFallbackText));
    if (subjects.includes('a tela do launcher')) return;
    // The rest of the window keeps working.
    fireEvent.click(screen.getByTestId('settings-button'));
    expect(screen.getByTestId('settings-dialog')).toBeTruthy();
  });

  it('draws the panel again once a record it knows arrives', () => {
    quietly();
    const { show } = renderShell(readyModel({ launcherStatus: status({ state: 'hibernating' as never }) }));
    expect(fallbacks()).toHaveLength(2);
    expect(screen.getByTestId('play-button')).toBeTruthy();
    show(readyModel({ launcherStatus: status({ state: 'applying', playEnabled: false }) }));
    expect(fallbacks()).toEqual([]);
    expect(screen.getByTestId('launcher-state').textContent).toBe('Aplicando');
  });
});

describe('the page contract', () => {
  // Every test id that the window host's and the browser tests rely on.
  const TEST_IDS = [
    'launcher-loading', 'launcher-fatal', 'launcher-shell', 'launcher-frame', 'settings-button',
    'logs-button', 'diagnostics-button', 'self-update-panel', 'check-launcher-update-button',
    'install-launcher-update-button', 'status-panel', 'launcher-state', 'launcher-operation',
    'status-title', 'action-panel', 'play-button', 'check-updates-button', 'download-update-button',
    'repair-button', 'cancel-update-button', 'error-panel', 'retry-button', 'dismiss-error-button',
    'launcher-notice', 'offline-ready-notice', 'news-panel', 'history-panel', 'runtime-panel',
    'online-panel', 'api-status', 'session-status', 'logout-button', 'login-form', 'login-id-input',
    'password-input', 'login-button', 'register-button', 'refresh-servers-button', 'servers-empty',
    'server-select', 'settings-backdrop', 'settings-dialog', 'settings-close-button',
    'settings-update-base-url', 'settings-update-channel', 'settings-max-parallel-downloads',
    'settings-request-timeout', 'settings-close-launcher-on-play', 'settings-allow-offline-play',
    'settings-save-button', 'clear-cache-button', 'settings-cancel-button', 'settings-messages',
    'repair-note', 'panel-fallback',
  ];

  it('sets all 55 test ids across the screens', () => {
    const quiet = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    expect(new Set(TEST_IDS).size).toBe(55);
    const seen = new Set<string>();
    const collect = () => document.querySelectorAll('[data-testid]').forEach((node) => seen.add(node.getAttribute('data-testid')!));

    const { show } = renderShell({ kind: 'loading' });
    collect();
    show({ kind: 'fatal', message: 'x' });
    collect();
    show(readyModel({
      launcherStatus: status({ state: 'offline_ready', updateRequired: true }),
      selfUpdateStatus: selfUpdate({ state: 'available', updateAvailable: true }),
      commandError: coreError(),
      notice: 'ok',
    }));
    fireEvent.click(screen.getByTestId('settings-button'));
    collect();
    show(readyModel({ authSession: signedIn(), servers: [], selectedServerKey: null }));
    collect();
    show(readyModel({ launcherStatus: updateRequiredStatus() }));
    collect();
    show(readyModel({ launcherStatus: status({ state: 'hibernating' as never }) }));
    collect();
    quiet.mockRestore();

    expect([...seen].sort()).toEqual([...TEST_IDS].sort());
  });
});
