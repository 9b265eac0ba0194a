// The whole page, its controller and its screens, over the scripted bridge.

import { act, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it } from 'vitest';
import { App } from '../../App';
import { happyAnswers, signedIn, signedOut } from '../support/records';
import { installScriptedBridge } from '../support/scriptedBridge';

describe('online play', () => {
  it('brings the sign-in form back, with the failure, when a launch ends signed out', async () => {
    const refused = 'UPDATE_SERVER_UNAVAILABLE: Sessão expirada. Entre novamente.';
    const control = installScriptedBridge(window, {
      answers: happyAnswers({
        get_auth_session: [{ value: signedIn('player_one') }, { value: signedOut() }],
        launch_game_with_mode: { hold: true },
      }),
    });
    const user = userEvent.setup({ delay: null });
    render(<App />);
    await screen.findByTestId('session-status');
    await waitFor(() => expect(control.listenerCount('launcher://operation-failed')).toBe(1));

    await user.click(screen.getByTestId('play-button'));
    expect(control.pending('launch_game_with_mode')).toBe(1);
    // As the shell does: the failure event first, then the command's rejection in the same words.
    act(() => {
      control.emit('launcher://operation-failed', {
        code: 'UPDATE_SERVER_UNAVAILABLE',
        message: 'Sessão expirada. Entre novamente.',
        diagnosticMessage: 'HTTP 401: Refresh [REDACTED] is not valid. [REDACTED]',
        operation: 'core.post',
        retryable: false,
      });
      control.reject('launch_game_with_mode', refused);
    });

    await screen.findByTestId('login-form');
    expect(screen.queryByTestId('session-status')).toBeNull();
    expect(within(screen.getByTestId('error-panel')).getByText(refused)).toBeTruthy();
    expect((screen.getByTestId('play-button') as HTMLButtonElement).disabled).toBe(true);
    expect(within(screen.getByTestId('action-panel')).getByText('Entre para jogar online.')).toBeTruthy();
  });
});
