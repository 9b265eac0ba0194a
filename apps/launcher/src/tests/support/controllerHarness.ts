// Runs the real controller hook against a scripted bridge, for tests that drive it step by step.

import { act, renderHook } from '@testing-library/react';
import type { ReadyModel } from '../../model';
import { useLauncherController } from '../../useLauncherController';
import { installScriptedBridge, type BridgeScript } from './scriptedBridge';

// Lets every settled promise run its continuations and React apply the resulting updates.
export async function settle(): Promise<void> {
  await act(async () => {
    for (let turn = 0; turn < 5; turn++) await new Promise((resolve) => setTimeout(resolve, 0));
  });
}

export function mountController(script: BridgeScript) {
  const control = installScriptedBridge(window, script);
  const hook = renderHook(() => useLauncherController());
  return { control, hook, controller: () => hook.result.current };
}

export async function mountReadyController(script: BridgeScript) {
  const mounted = mountController(script);
  await settle();
  const model = mounted.controller().model;
  if (model.kind !== 'ready') throw new Error(`start-up ended ${JSON.stringify(model)}`);
  return { ...mounted, ready: () => mounted.controller().model as ReadyModel };
}
