// The real page plus an observer of the run stores, for journeys whose result the screens of this
// build do not show yet. Both imports share one module graph, so the stores are the page's own.
import "../../../src/main";
import { useGameRunStore, useServerRunStore } from "../../../src/store/runStores";

export interface StoreUpdate {
  family: "game" | "server";
  changes: { id: string; lines: number }[];
}

const updates: StoreUpdate[] = [];

function observe(family: StoreUpdate["family"], store: typeof useGameRunStore | typeof useServerRunStore) {
  store.subscribe((state, previous) => {
    const changes = Object.keys(state.byId)
      .filter((id) => state.byId[id] !== previous.byId[id])
      .map((id) => ({ id, lines: state.byId[id].logs.length - (previous.byId[id]?.logs.length ?? 0) }));
    updates.push({ family, changes });
  });
}

observe("game", useGameRunStore);
observe("server", useServerRunStore);

(window as unknown as { __storeUpdates: StoreUpdate[] }).__storeUpdates = updates;
(window as unknown as { __gameLogs: (id: string) => string[] }).__gameLogs = (id) =>
  useGameRunStore.getState().byId[id]?.logs ?? [];

// The command wrappers, for journeys that check what a screen of a later build will show.
import { launchInstance } from "../../../src/api/gameApi";
import { serverApi } from "../../../src/api/serverApi";
import { useAppStore } from "../../../src/store/appStore";

export interface PageHandles {
  launchInstance: typeof launchInstance;
  serverApi: typeof serverApi;
  instances: () => ReturnType<typeof useAppStore.getState>["instances"];
}

declare global {
  interface Window {
    __page: PageHandles;
  }
}

window.__page = { launchInstance, serverApi, instances: () => useAppStore.getState().instances };
