// How each launcher state, UI operation and self-update state is named and coloured on the screen.

import type { LauncherUiOperation } from '../model';
import type { LauncherState } from '../types';

// Also the style class of a state pill and of the self-update panel.
export type Tone = 'neutral' | 'busy' | 'success' | 'warning' | 'danger';

export interface StateView {
  label: string;
  description: string;
  tone: Tone;
}

export const LAUNCHER_STATE_VIEW: Record<LauncherState, StateView> = {
  idle: {
    label: 'Aguardando',
    description: 'O launcher está pronto para iniciar uma verificação local.',
    tone: 'neutral',
  },
  checking: {
    label: 'Verificando',
    description: 'Conferindo metadados e arquivos do jogo.',
    tone: 'busy',
  },
  update_required: {
    label: 'Atualização disponível',
    description: 'Há uma versão local disponível para baixar e aplicar.',
    tone: 'warning',
  },
  downloading: {
    label: 'Baixando',
    description: 'Baixando somente arquivos ausentes ou modificados.',
    tone: 'busy',
  },
  verifying: {
    label: 'Verificando integridade',
    description: 'Validando SHA-256 e assinatura antes da ativação.',
    tone: 'busy',
  },
  applying: {
    label: 'Aplicando',
    description: 'Ativando arquivos verificados com proteção de rollback.',
    tone: 'busy',
  },
  repairing: {
    label: 'Reparando',
    description: 'Restaurando arquivos gerenciados ausentes ou alterados.',
    tone: 'busy',
  },
  ready: {
    label: 'Pronto para jogar',
    description: 'A instalação local está válida.',
    tone: 'success',
  },
  launching: {
    label: 'Abrindo jogo',
    description: 'Aguardando confirmação de inicialização do jogo.',
    tone: 'busy',
  },
  failed: {
    label: 'Erro',
    description: 'Uma ação falhou e precisa de atenção.',
    tone: 'danger',
  },
  offline_ready: {
    label: 'Modo offline',
    description: 'A instalação local está saudável, mas não foi confirmada como atual.',
    tone: 'warning',
  },
  blocked: {
    label: 'Bloqueado',
    description: 'O launcher bloqueou a ação para proteger a instalação.',
    tone: 'danger',
  },
};

const OPERATION_TEXT: Record<LauncherUiOperation, string> = {
  checking: 'verificação em andamento',
  updating: 'atualização em andamento',
  repairing: 'reparo em andamento',
  canceling: 'cancelando operação',
  retrying: 'tentando novamente',
  launching: 'iniciando jogo',
  'saving-settings': 'salvando configurações',
  'opening-logs': 'abrindo logs',
  'exporting-diagnostics': 'exportando diagnóstico',
  'clearing-cache': 'limpando cache',
  'checking-self-update': 'verificando atualização do launcher',
  'installing-self-update': 'instalando atualização do launcher',
  authenticating: 'entrando na conta',
  registering: 'criando conta',
  'logging-out': 'encerrando sessão',
  'loading-servers': 'atualizando servidores',
};

export function operationText(operation: string | null): string {
  if (operation !== null && Object.prototype.hasOwnProperty.call(OPERATION_TEXT, operation)) {
    return OPERATION_TEXT[operation as LauncherUiOperation];
  }
  return 'sem operação ativa';
}

export function selfUpdateTone(state: string): Tone {
  switch (state) {
    case 'available':
      return 'warning';
    case 'downloading':
    case 'installing':
    case 'checking':
      return 'busy';
    case 'installed':
    case 'up_to_date':
      return 'success';
    case 'failed':
      return 'danger';
    default:
      return 'neutral';
  }
}
