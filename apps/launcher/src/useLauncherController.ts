// The hook that owns the launcher model: it runs the start-up sequence on mount, follows the five
// launcher events while mounted, and hands the screens the model with its operations.

import { useEffect, useRef, useState } from 'react';
import * as api from './launcherApi';
import { isAfterDownload } from './launcherPhases';
import { createLauncherOperations, type ModelStore } from './controllerOperations';
import type { LauncherController, LauncherModel, ReadyModel } from './model';
import { OperationSlot } from './operationSlot';
import { errorMessageOf } from './pageRecords';
import { loadReadyModel, type LoadedStartup } from './startup';

export function useLauncherController(): LauncherController {
  const [model, setModel] = useState<LauncherModel>({ kind: 'loading' });
  const drawnModel = useRef(model);
  drawnModel.current = model;

  // Built once per mounted hook: the store, the slot and the operations keep their identity.
  const [{ store, slot, reload, operations }] = useState(() => {
    const store: ModelStore = {
      current: () => drawnModel.current,
      updateReady: (change: (ready: ReadyModel) => ReadyModel) =>
        setModel((current) => (current.kind === 'ready' ? change(current) : current)),
    };
    const slot = new OperationSlot();
    // Never rejects: the sequence ends with the ready model or with the fatal screen's message.
    const reload = async (): Promise<void> => {
      setModel({ kind: 'loading' });
      let loaded: LoadedStartup;
      try {
        loaded = await loadReadyModel();
      } catch (fault) {
        setModel({ kind: 'fatal', message: errorMessageOf(fault) });
        return;
      }
      setModel(loaded.model);
      // A self-update answer that came after the start-up stopped waiting replaces the time-out status,
      // unless a newer status (an event, another check) has replaced it already.
      const { lateSelfUpdate, model: { selfUpdateStatus: timedOut } } = loaded;
      void lateSelfUpdate?.then((selfUpdateStatus) =>
        store.updateReady((ready) =>
          ready.selfUpdateStatus === timedOut ? { ...ready, selfUpdateStatus } : ready,
        ),
      );
    };
    return { store, slot, reload, operations: createLauncherOperations(store, slot) };
  });

  useEffect(() => {
    void reload();
  }, [reload]);

  useEffect(() => {
    const { updateReady } = store;
    let ended = false;
    const unsubscribes: api.Unsubscribe[] = [];
    const keep = (subscription: Promise<api.Unsubscribe>) => {
      subscription.then(
        (unsubscribe) => {
          if (ended) void unsubscribe().catch(() => undefined);
          else unsubscribes.push(unsubscribe);
        },
        // A refused subscription is neither retried nor reported; the others go on.
        () => undefined,
      );
    };

    keep(
      api.subscribeStatusChanged((status) =>
        updateReady((ready) => ({
          ...ready,
          launcherStatus: status,
          commandError: status.lastError,
          // Verifying and applying keep the download's last figure on the bar until the result.
          progress:
            isAfterDownload(status.state) && ready.progress !== null
              ? ready.progress
              : (status.progress ?? ready.progress),
        })),
      ),
    );
    keep(api.subscribeUpdateProgress((progress) => updateReady((ready) => ({ ...ready, progress }))));
    keep(
      api.subscribeOperationFailed((commandError) => {
        if (drawnModel.current.kind === 'ready') slot.clear();
        updateReady((ready) => ({ ...ready, commandError, operation: null }));
      }),
    );
    keep(
      api.subscribeSelfUpdateStatus((selfUpdateStatus) =>
        updateReady((ready) => ({ ...ready, selfUpdateStatus })),
      ),
    );
    keep(
      api.subscribeSelfUpdateProgress((selfUpdateProgress) =>
        updateReady((ready) => ({ ...ready, selfUpdateProgress })),
      ),
    );

    return () => {
      ended = true;
      for (const unsubscribe of unsubscribes) void unsubscribe().catch(() => undefined);
    };
  }, [store, slot]);

  return { model, reload, ...operations };
}
