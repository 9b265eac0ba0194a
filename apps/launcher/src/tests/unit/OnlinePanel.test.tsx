import { screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it } from 'vitest';
import { unavailableCoreStatus } from '../../pageRecords';
import { coreStatus, servers, signedIn } from '../support/records';
import { readyModel, renderShell } from '../support/shellHarness';

const input = (testId: string) => screen.getByTestId(testId) as HTMLInputElement;
const button = (testId: string) => screen.getByTestId(testId) as HTMLButtonElement;
const facts = () => [...screen.getByTestId('online-panel').querySelectorAll('dd')].map((dd) => dd.textContent);

describe('backend facts', () => {
  it.each([
    ['a healthy backend', coreStatus(), ['online', 'http://127.0.0.1:8080/', '2.4.0']],
    ['a version that could not be read', coreStatus({ version: null, error: { code: 'UPDATE_SERVER_UNAVAILABLE', message: 'x' } }), ['online', 'http://127.0.0.1:8080/', 'não informada']],
    ['an unreadable status', unavailableCoreStatus('down'), ['indisponível', 'indisponível', 'não informada']],
  ])('%s', (_name, core, expected) => {
    renderShell(readyModel({ coreStatus: core }));
    expect(facts()).toEqual(expected);
  });
});

describe('sign-in form', () => {
  it('shows the form for a session without an account, and the card for a signed-in one', () => {
    const { show } = renderShell(readyModel({ authSession: { ...signedIn(), account: null } }));
    expect(screen.getByTestId('login-form')).toBeTruthy();
    show(readyModel({ authSession: signedIn('player_one') }));
    expect(screen.queryByTestId('login-form')).toBeNull();
    expect(screen.getByTestId('session-status').textContent).toContain('Conectado como player_one');
    expect(screen.getByTestId('session-status').textContent).toContain('Status da conta: active');
  });

  it('can be sent only with a login id that is not blank and a password', async () => {
    const user = userEvent.setup({ delay: null });
    renderShell(readyModel());
    await user.type(input('password-input'), 'long-enough-password');
    await user.type(input('login-id-input'), '   ');
    expect([button('login-button').disabled, button('register-button').disabled]).toEqual([true, true]);
    await user.clear(input('login-id-input'));
    await user.type(input('login-id-input'), ' player ');
    expect([button('login-button').disabled, button('register-button').disabled]).toEqual([false, false]);
  });

  it('sends the login id untrimmed and empties only the password after a successful sign-in', async () => {
    const user = userEvent.setup({ delay: null });
    const { controller } = renderShell(readyModel());
    controller.loginAccount.mockResolvedValueOnce(false).mockResolvedValueOnce(true);
    await user.type(input('login-id-input'), ' player ');
    await user.type(input('password-input'), 'long-enough-password');

    await user.click(button('login-button'));
    expect(controller.loginAccount).toHaveBeenLastCalledWith(' player ', 'long-enough-password');
    expect(input('password-input').value).toBe('long-enough-password');

    await user.keyboard('{Enter}');
    expect(controller.loginAccount).toHaveBeenCalledTimes(2);
    // The password is emptied once the sign-in has answered, which is not at once on a busy machine.
    await waitFor(() => expect(input('password-input').value).toBe(''));
    expect(input('login-id-input').value).toBe(' player ');
  });

  it('hands a short password to registration without the form check', async () => {
    const user = userEvent.setup({ delay: null });
    const { controller } = renderShell(readyModel());
    await user.type(input('login-id-input'), 'pl');
    await user.type(input('password-input'), 'short');
    await user.click(button('register-button'));
    expect(controller.registerAccount).toHaveBeenCalledWith('pl', 'short');
    await waitFor(() => expect(input('password-input').value).toBe(''));
  });

  it('keeps its texts while busy, with both buttons disabled and relabelled', async () => {
    const user = userEvent.setup({ delay: null });
    const { show } = renderShell(readyModel());
    await user.type(input('login-id-input'), 'player');
    await user.type(input('password-input'), 'long-enough-password');
    show(readyModel({ operation: 'authenticating' }));
    expect([button('login-button').textContent, button('login-button').disabled]).toEqual(['Entrando...', true]);
    show(readyModel({ operation: 'registering' }));
    expect([button('register-button').textContent, button('register-button').disabled]).toEqual(['Criando...', true]);
    // The fields are never disabled.
    expect(input('login-id-input').disabled || input('password-input').disabled).toBe(false);
    expect(input('login-id-input').value).toBe('player');
  });

  it('limits the field lengths', () => {
    renderShell(readyModel());
    expect([input('login-id-input').minLength, input('login-id-input').maxLength]).toEqual([3, 24]);
    expect([input('password-input').minLength, input('password-input').maxLength]).toEqual([10, 128]);
    expect(input('password-input').type).toBe('password');
  });

  it('keeps the login id after signing out', async () => {
    const user = userEvent.setup({ delay: null });
    const { show } = renderShell(readyModel());
    await user.type(input('login-id-input'), 'player');
    await user.type(input('password-input'), 'long-enough-password');
    await user.click(button('login-button'));
    show(readyModel({ authSession: signedIn('player') }));
    await user.click(button('logout-button'));
    show(readyModel());
    expect([input('login-id-input').value, input('password-input').value]).toEqual(['player', '']);
  });
});

describe('server box', () => {
  it('lists the entries in order and selects the model key', async () => {
    const user = userEvent.setup({ delay: null });
    const { controller } = renderShell(readyModel({ selectedServerKey: 'sa-1::ch-2' }));
    const select = screen.getByTestId('server-select') as HTMLSelectElement;
    expect([...select.options].map((option) => [option.value, option.textContent])).toEqual([
      ['eu-1::ch-1', 'Europe / Canal 1 (Aurora)'],
      ['sa-1::ch-1', 'América do Sul / Canal 1 (Boreal)'],
      ['sa-1::ch-2', 'América do Sul / Canal 2 (Boreal)'],
    ]);
    expect(select.value).toBe('sa-1::ch-2');
    await user.selectOptions(select, 'eu-1::ch-1');
    expect(controller.selectServer).toHaveBeenCalledWith('eu-1::ch-1');
    expect(controller.refreshServers).not.toHaveBeenCalled();
  });

  it('says so when there are no servers, and still offers a refresh', async () => {
    const { controller } = renderShell(readyModel({ servers: [], selectedServerKey: null }));
    expect(screen.queryByTestId('server-select')).toBeNull();
    expect(screen.getByTestId('servers-empty').textContent).toBe('Nenhum servidor disponível no momento.');
    await userEvent.click(button('refresh-servers-button'));
    expect(controller.refreshServers).toHaveBeenCalled();
  });

  it('relabels the refresh while the servers load', () => {
    renderShell(readyModel({ operation: 'loading-servers', servers: servers() }));
    expect([button('refresh-servers-button').textContent, button('refresh-servers-button').disabled]).toEqual([
      'Atualizando...',
      true,
    ]);
    expect((screen.getByTestId('server-select') as HTMLSelectElement).disabled).toBe(false);
  });
});
