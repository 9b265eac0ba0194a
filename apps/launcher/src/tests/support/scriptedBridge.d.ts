export type ScriptedAnswer = { value: unknown } | { error: unknown } | { hold: true };

export interface BridgeScript {
  answers?: Record<string, ScriptedAnswer | ScriptedAnswer[]>;
}

export interface ScriptedCall {
  command: string;
  args: Record<string, unknown>;
}

export interface ScriptControl {
  calls: ScriptedCall[];
  commands(): string[];
  setAnswer(command: string, answer: ScriptedAnswer | ScriptedAnswer[]): void;
  pending(command: string): number;
  resolve(command: string, value?: unknown): void;
  reject(command: string, error: unknown): void;
  emit(event: string, payload: unknown): number;
  listenerCount(event: string): number;
}

export function installScriptedBridge(win: object, script?: BridgeScript): ScriptControl;
