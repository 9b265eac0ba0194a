import { useEffect, useRef, useState, type FormEvent, type KeyboardEvent, type RefObject } from 'react';
import { checkSettingsFields, type CheckedSettingsField, type FieldFault } from '../settingsValidation';
import type { ErrorRecord, LauncherSettings, UpdateChannel } from '../types';

export interface SettingsDialogProps {
  settings: LauncherSettings;
  busy: boolean;
  cacheBusy: boolean;
  // The error of a refused or failed save, as the error panel shows it; null when there is none.
  saveError: ErrorRecord | null;
  // Where keyboard focus goes back to once the dialog is gone.
  returnFocusTo: RefObject<HTMLElement | null>;
  onClose: () => void;
  onClearCache: () => void;
  onSave: (settings: LauncherSettings) => Promise<void>;
}

const FOCUSABLE = 'button:not(:disabled), input:not(:disabled), select:not(:disabled)';

export function SettingsDialog(props: SettingsDialogProps) {
  const { settings, busy, cacheBusy, saveError, returnFocusTo, onClose, onClearCache, onSave } = props;
  // The dialog edits its own copy, taken when it opens; nothing leaves it until a save.
  const [form, setForm] = useState<LauncherSettings>(() => ({ ...settings }));
  // The form's own field checks replace the web view's, whose messages follow the system's language.
  const [fieldFaults, setFieldFaults] = useState<FieldFault[]>([]);
  // A save error is shown here only once this dialog has asked for a save.
  const [saveAsked, setSaveAsked] = useState(false);
  const dialogRef = useRef<HTMLDialogElement>(null);
  const messagesRef = useRef<HTMLDivElement>(null);
  const edit = <K extends keyof LauncherSettings>(field: K, value: LauncherSettings[K]) =>
    setForm((current) => ({ ...current, [field]: value }));

  // A real modal: the page behind turns inert and focus moves in; it goes back to the opener at the end.
  useEffect(() => {
    const dialog = dialogRef.current;
    if (dialog && !dialog.open) dialog.showModal();
    return () => {
      if (dialog?.open) dialog.close();
      returnFocusTo.current?.focus();
    };
  }, [returnFocusTo]);

  // The field checks' messages, or else the refusal of the save this dialog asked for.
  const shownSaveError = saveAsked && fieldFaults.length === 0 ? saveError : null;
  const messages = shownSaveError ? [shownSaveError.message] : fieldFaults.map((fault) => fault.message);
  const messageKey = messages.join('\n');

  // The dialog scrolls inside itself on a small window: a new refusal is brought into view.
  useEffect(() => {
    if (messageKey !== '') messagesRef.current?.scrollIntoView({ block: 'nearest' });
  }, [messageKey]);

  async function save(event: FormEvent<HTMLFormElement>) {
    event.preventDefault();
    const faults = checkSettingsFields(form);
    setFieldFaults(faults);
    if (faults.length > 0) return;
    setSaveAsked(true);
    await onSave(form);
  }

  // Tab and Shift+Tab go round the dialog's own controls.
  function keepTabInside(event: KeyboardEvent<HTMLDialogElement>) {
    if (event.key !== 'Tab' || !dialogRef.current) return;
    const controls = [...dialogRef.current.querySelectorAll<HTMLElement>(FOCUSABLE)];
    if (controls.length === 0) return;
    const first = controls[0];
    const last = controls[controls.length - 1];
    const active = document.activeElement;
    if (event.shiftKey && (active === first || !controls.includes(active as HTMLElement))) {
      event.preventDefault();
      last.focus();
    } else if (!event.shiftKey && (active === last || !controls.includes(active as HTMLElement))) {
      event.preventDefault();
      first.focus();
    }
  }

  const invalid = (field: CheckedSettingsField) =>
    fieldFaults.some((fault) => fault.field === field) ? true : undefined;

  return (
    <div className="dialog-backdrop" data-testid="settings-backdrop">
      <dialog
        ref={dialogRef}
        className="settings-dialog"
        aria-modal="true"
        aria-labelledby="settings-title"
        data-testid="settings-dialog"
        onKeyDown={keepTabInside}
        onCancel={(event) => {
          // Escape: the flag is cleared and the dialog goes with it.
          event.preventDefault();
          onClose();
        }}
        onClose={(event) => {
          // Closed by the web view itself while still shown: the flag follows.
          if (!event.currentTarget.open) onClose();
        }}
      >
        <form onSubmit={save} noValidate>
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
              aria-invalid={invalid('update_base_url')}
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
                aria-invalid={invalid('max_parallel_downloads')}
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
                aria-invalid={invalid('request_timeout_seconds')}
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
          {/* Always there, so that a refusal that appears in it is announced. */}
          <div className="dialog-messages" role="alert" ref={messagesRef} data-testid="settings-messages">
            {messages.map((message) => (
              <p key={message}>{message}</p>
            ))}
          </div>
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
      </dialog>
    </div>
  );
}
