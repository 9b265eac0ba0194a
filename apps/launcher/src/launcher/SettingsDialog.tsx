import { useState, type FormEvent } from 'react';
import type { LauncherSettings, UpdateChannel } from '../types';

export interface SettingsDialogProps {
  settings: LauncherSettings;
  busy: boolean;
  cacheBusy: boolean;
  onClose: () => void;
  onClearCache: () => void;
  onSave: (settings: LauncherSettings) => Promise<void>;
}

export function SettingsDialog({ settings, busy, cacheBusy, onClose, onClearCache, onSave }: SettingsDialogProps) {
  // The dialog edits its own copy, taken when it opens; nothing leaves it until a save.
  const [form, setForm] = useState<LauncherSettings>(() => ({ ...settings }));
  const edit = <K extends keyof LauncherSettings>(field: K, value: LauncherSettings[K]) =>
    setForm((current) => ({ ...current, [field]: value }));

  async function save(event: FormEvent<HTMLFormElement>) {
    event.preventDefault();
    await onSave(form);
  }

  return (
    <div className="dialog-backdrop" data-testid="settings-backdrop">
      <section
        className="settings-dialog"
        role="dialog"
        aria-modal="true"
        aria-labelledby="settings-title"
        data-testid="settings-dialog"
      >
        <form onSubmit={save}>
          <div className="dialog-header">
            <div>
              <p className="eyebrow">Preferências</p>
              <h2 id="settings-title">Configurações do launcher</h2>
            </div>
            <button type="button" className="ghost-button" data-testid="settings-close-button" onClick={onClose}>
              Fechar
            </button>
          </div>
          <label>
            Servidor de atualização
            <input
              type="url"
              required
              data-testid="settings-update-base-url"
              value={form.update_base_url}
              onChange={(event) => edit('update_base_url', event.target.value)}
            />
          </label>
          <label>
            Canal de atualização
            <select
              data-testid="settings-update-channel"
              value={form.update_channel}
              onChange={(event) => edit('update_channel', event.target.value as UpdateChannel)}
            >
              <option value="stable">Estável</option>
              <option value="beta">Beta</option>
              <option value="development">Desenvolvimento</option>
            </select>
          </label>
          {/* A number field's text is stored as a number: an emptied field stores and shows 0. */}
          <div className="settings-grid">
            <label>
              Downloads paralelos
              <input
                type="number"
                min={1}
                max={16}
                data-testid="settings-max-parallel-downloads"
                value={form.max_parallel_downloads}
                onChange={(event) => edit('max_parallel_downloads', Number(event.target.value))}
              />
            </label>
            <label>
              Tempo limite
              <input
                type="number"
                min={1}
                max={300}
                data-testid="settings-request-timeout"
                value={form.request_timeout_seconds}
                onChange={(event) => edit('request_timeout_seconds', Number(event.target.value))}
              />
            </label>
          </div>
          <label className="checkbox-row">
            <input
              type="checkbox"
              data-testid="settings-close-launcher-on-play"
              checked={form.close_launcher_on_play}
              onChange={(event) => edit('close_launcher_on_play', event.target.checked)}
            />
            Fechar launcher depois de iniciar o jogo
          </label>
          <label className="checkbox-row">
            <input
              type="checkbox"
              data-testid="settings-allow-offline-play"
              checked={form.allow_offline_play}
              onChange={(event) => edit('allow_offline_play', event.target.checked)}
            />
            Permitir modo offline quando a instalação local estiver saudável
          </label>
          <div className="dialog-actions">
            <button type="submit" data-testid="settings-save-button" disabled={busy}>
              {busy ? 'Salvando...' : 'Salvar configurações'}
            </button>
            <button
              type="button"
              className="ghost-button"
              data-testid="clear-cache-button"
              disabled={cacheBusy}
              onClick={onClearCache}
            >
              {cacheBusy ? 'Limpando...' : 'Limpar cache'}
            </button>
            <button type="button" className="ghost-button" data-testid="settings-cancel-button" onClick={onClose}>
              Cancelar
            </button>
          </div>
        </form>
      </section>
    </div>
  );
}
