import { create } from "zustand";
import { createJSONStorage, persist, type StateStorage } from "zustand/middleware";
import { errorText } from "../bridge/invoke";
import {
  DEFAULT_SETTINGS,
  mergeStoredState,
  STORAGE_KEY,
  STORAGE_VERSION,
  type PersistedState,
} from "./persistence";
import type { AppSettings, ContentEntry, InstanceRecord, PageId, ServerRecord, StatusLine } from "./types";
import { GAME_VERSION, getServerType, isProxyServerType } from "./vocabulary";

export interface AppState extends PersistedState {
  page: PageId;
  status: StatusLine;
  select(id: string): void;
  setSelected(id: string | null): void;
  setPage(page: PageId): void;
  createInstance(fields: { name: string; loader: string }): void;
  renameInstance(id: string, name: string): void;
  setInstanceIcon(id: string, icon: string | undefined): void;
  deleteInstance(id: string): void;
  addContent(instanceId: string, entry: Omit<ContentEntry, "enabled"> & { enabled?: boolean }): void;
  removeContent(instanceId: string, contentId: string): void;
  toggleContent(instanceId: string, contentId: string): void;
  updateSettings(fields: Partial<AppSettings>): void;
  setStatus(status: StatusLine): void;
  createServer(fields: { name: string; type: string; eulaAccepted: boolean }): void;
  updateServer(id: string, fields: Partial<Omit<ServerRecord, "id">>): void;
  deleteServer(id: string): void;
  selectServer(id: string | null): void;
}

export const DEFAULT_INSTANCE: InstanceRecord = {
  id: "default",
  name: "Fabric 26.3",
  loader: "fabric",
  gameVersion: GAME_VERSION,
  createdAt: Date.now(),
  content: [],
};

export const READY_STATUS: StatusLine = { tone: "idle", text: "Ready" };

// The stored record's text as the store read it at start (null: none), which the first screen is drawn from.
let loadedRecord: string | null = null;
export const loadedRecordText = (): string | null => loadedRecord;

// A full or refused storage must not break the action that changed the state: the change stays in
// memory and the console says why it was not saved.
const guardedLocalStorage: StateStorage = {
  getItem: (name) => (loadedRecord = window.localStorage.getItem(name)),
  setItem: (name, value) => {
    try {
      window.localStorage.setItem(name, value);
    } catch (failure) {
      console.warn(`Couldn't save the page's state: ${errorText(failure)}`);
    }
  },
  removeItem: (name) => window.localStorage.removeItem(name),
};

function nextFreePort(start: number, servers: ServerRecord[]): number {
  const taken = new Set(servers.map((server) => server.port));
  let port = start;
  while (taken.has(port)) port += 1;
  return port;
}

const mapWhere = <T extends { id: string }>(list: T[], id: string, change: (item: T) => T): T[] =>
  list.map((item) => (item.id === id ? change(item) : item));

export const useAppStore = create<AppState>()(
  persist(
    (set, get) => {
      const hasInstance = (id: string) => get().instances.some((instance) => instance.id === id);
      const hasServer = (id: string) => get().servers.some((server) => server.id === id);
      const changeInstance = (id: string, change: (instance: InstanceRecord) => InstanceRecord) => {
        if (hasInstance(id)) {
          set({ instances: mapWhere(get().instances, id, change) });
        }
      };
      const changeContent = (instanceId: string, change: (content: ContentEntry[]) => ContentEntry[]) =>
        changeInstance(instanceId, (instance) => ({ ...instance, content: change(instance.content) }));

      return {
        instances: [DEFAULT_INSTANCE],
        selectedId: "default",
        servers: [],
        selectedServerId: null,
        settings: DEFAULT_SETTINGS,
        page: "home",
        status: READY_STATUS,

        select: (id) => {
          if (hasInstance(id)) set({ selectedId: id, page: "instance" });
        },
        setSelected: (id) => {
          if (id === null || hasInstance(id)) set({ selectedId: id });
        },
        setPage: (page) => set({ page }),
        createInstance: ({ name, loader }) => {
          const instance: InstanceRecord = {
            id: crypto.randomUUID(),
            name,
            loader,
            gameVersion: GAME_VERSION,
            createdAt: Date.now(),
            content: [],
          };
          set({ instances: [...get().instances, instance], selectedId: instance.id });
        },
        renameInstance: (id, name) => changeInstance(id, (instance) => ({ ...instance, name })),
        setInstanceIcon: (id, icon) => changeInstance(id, (instance) => ({ ...instance, icon })),
        deleteInstance: (id) => {
          const { instances, selectedId } = get();
          if (!hasInstance(id)) return;
          const remaining = instances.filter((instance) => instance.id !== id);
          set({
            instances: remaining,
            selectedId: selectedId === id ? (remaining[0]?.id ?? null) : selectedId,
          });
        },
        addContent: (instanceId, entry) =>
          changeContent(instanceId, (content) =>
            content.some((item) => item.id === entry.id) ? content : [...content, { ...entry, enabled: true }],
          ),
        removeContent: (instanceId, contentId) =>
          changeContent(instanceId, (content) => content.filter((item) => item.id !== contentId)),
        toggleContent: (instanceId, contentId) =>
          changeContent(instanceId, (content) =>
            content.map((item) => (item.id === contentId ? { ...item, enabled: !item.enabled } : item)),
          ),
        updateSettings: (fields) => set({ settings: { ...get().settings, ...fields } }),
        setStatus: (status) => set({ status }),
        createServer: ({ name, type, eulaAccepted }) => {
          const row = getServerType(type);
          const proxy = isProxyServerType(type);
          const server: ServerRecord = {
            id: crypto.randomUUID(),
            name,
            type,
            port: nextFreePort(row.defaultPort ?? 25565, get().servers),
            memoryMb: proxy ? 512 : 2048,
            eulaAccepted,
            createdAt: Date.now(),
            properties: { "white-list": "false" },
            jvmArgs: "",
            aikarFlags: !proxy,
            autoRestart: false,
          };
          set({ servers: [...get().servers, server], selectedServerId: server.id });
        },
        updateServer: (id, fields) => {
          if (hasServer(id)) {
            set({ servers: mapWhere(get().servers, id, (server) => ({ ...server, ...fields })) });
          }
        },
        deleteServer: (id) => {
          const { servers, selectedServerId } = get();
          if (!hasServer(id)) return;
          const remaining = servers.filter((server) => server.id !== id);
          set({
            servers: remaining,
            selectedServerId: selectedServerId === id ? (remaining[0]?.id ?? null) : selectedServerId,
          });
        },
        selectServer: (id) => {
          if (id === null || hasServer(id)) set({ selectedServerId: id });
        },
      };
    },
    {
      name: STORAGE_KEY,
      version: STORAGE_VERSION,
      storage: createJSONStorage(() => guardedLocalStorage),
      partialize: ({ instances, selectedId, servers, selectedServerId, settings }): PersistedState => ({
        instances,
        selectedId,
        servers,
        selectedServerId,
        settings,
      }),
      merge: (stored, current) => ({ ...current, ...mergeStoredState(stored, current) }),
    },
  ),
);

export function useSelectedInstance(): InstanceRecord | null {
  return useAppStore((state) => state.instances.find((instance) => instance.id === state.selectedId) ?? null);
}

/** The instance's name for status lines, "Game" when no instance has the id. */
export function instanceName(id: string): string {
  return useAppStore.getState().instances.find((instance) => instance.id === id)?.name ?? "Game";
}
