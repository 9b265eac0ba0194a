import { useState, type FormEvent } from 'react';
import type { LauncherUiOperation } from '../model';
import { findServerByKey, serverKey, serverLabel } from '../serverChoice';
import type { AuthSessionStatus, CoreStatus, ServerDirectoryEntryResponse } from '../types';

export interface OnlinePanelProps {
  coreStatus: CoreStatus;
  authSession: AuthSessionStatus;
  servers: ServerDirectoryEntryResponse[];
  selectedServerKey: string | null;
  busy: boolean;
  operation: LauncherUiOperation | null;
  onLogin: (loginId: string, password: string) => Promise<boolean>;
  onRegister: (loginId: string, password: string) => Promise<boolean>;
  onLogout: () => void;
  onRefreshServers: () => void;
  onSelectServer: (key: string) => void;
}

export function OnlinePanel(props: OnlinePanelProps) {
  const { coreStatus, authSession, servers, selectedServerKey, busy, operation } = props;
  // The form's texts live as long as the ready screen: signing out keeps the login id.
  const [loginId, setLoginId] = useState('');
  const [password, setPassword] = useState('');

  const canSend = !busy && loginId.trim() !== '' && password !== '';
  const account = authSession.account;
  const chosen = findServerByKey(servers, selectedServerKey);

  // Sends the login id exactly as typed; the native side checks the credentials by its own rules.
  async function signIn(event: FormEvent<HTMLFormElement>) {
    event.preventDefault();
    if (!canSend) return;
    if (await props.onLogin(loginId, password)) setPassword('');
  }

  // Not a submission: the form's own length checks do not apply to registration.
  async function register() {
    if (await props.onRegister(loginId, password)) setPassword('');
  }

  return (
    <section className="online-section" aria-labelledby="online-title" data-testid="online-panel">
      <div className="section-heading">
        <p className="eyebrow">Online</p>
        <h2 id="online-title">Conta e servidor</h2>
      </div>
      <dl className="compact-list">
        <div>
          <dt>API</dt>
          <dd data-testid="api-status">{coreStatus.live && coreStatus.ready ? 'online' : 'indisponível'}</dd>
        </div>
        <div>
          <dt>Origem</dt>
          <dd>{coreStatus.baseUrl}</dd>
        </div>
        <div>
          <dt>Versão da API</dt>
          <dd>{coreStatus.version ? coreStatus.version.applicationVersion : 'não informada'}</dd>
        </div>
      </dl>

      {authSession.authenticated && account ? (
        <div className="session-card" data-testid="session-status">
          <p>
            Conectado como <strong>{account.loginId}</strong>
          </p>
          <p>{`Status da conta: ${account.status}`}</p>
          <button
            type="button"
            className="ghost-button"
            data-testid="logout-button"
            disabled={busy}
            onClick={props.onLogout}
          >
            Sair
          </button>
        </div>
      ) : (
        <form className="auth-form" data-testid="login-form" onSubmit={signIn}>
          <label>
            ID de login
            <input
              type="text"
              autoComplete="username"
              data-testid="login-id-input"
              required
              minLength={3}
              maxLength={24}
              value={loginId}
              onChange={(event) => setLoginId(event.target.value)}
            />
          </label>
          <label>
            Senha
            <input
              type="password"
              autoComplete="current-password"
              data-testid="password-input"
              required
              minLength={10}
              maxLength={128}
              value={password}
              onChange={(event) => setPassword(event.target.value)}
            />
          </label>
          <div className="button-grid">
            <button type="submit" data-testid="login-button" disabled={!canSend}>
              {operation === 'authenticating' ? 'Entrando...' : 'Entrar'}
            </button>
            <button
              type="button"
              className="ghost-button"
              data-testid="register-button"
              disabled={!canSend}
              onClick={register}
            >
              {operation === 'registering' ? 'Criando...' : 'Criar conta'}
            </button>
          </div>
        </form>
      )}

      <div className="server-box">
        <div className="server-heading">
          <h3>Servidor</h3>
          <button
            type="button"
            className="ghost-button"
            data-testid="refresh-servers-button"
            disabled={busy}
            onClick={props.onRefreshServers}
          >
            {operation === 'loading-servers' ? 'Atualizando...' : 'Atualizar'}
          </button>
        </div>
        {servers.length === 0 ? (
          <p className="empty-text" data-testid="servers-empty">
            Nenhum servidor disponível no momento.
          </p>
        ) : (
          <label>
            Canal
            <select
              data-testid="server-select"
              value={chosen ? serverKey(chosen) : ''}
              onChange={(event) => props.onSelectServer(event.target.value)}
            >
              {servers.map((entry) => (
                <option key={serverKey(entry)} value={serverKey(entry)}>
                  {serverLabel(entry)}
                </option>
              ))}
            </select>
          </label>
        )}
      </div>
    </section>
  );
}
