import { invokeCommand } from "../bridge/invoke";
import { useAppStore } from "../store/appStore";
import type { InstanceRecord } from "../store/types";

export function launchInstance(instance: InstanceRecord): Promise<void> {
  const { memoryMb, javaPath, jvmArgs, curseforgeKey } = useAppStore.getState().settings;
  const config = {
    instanceId: instance.id,
    loader: instance.loader,
    memoryMb,
    javaPath,
    jvmArgs,
    content: instance.content.map(({ id, source, kind, enabled }) => ({ id, source, kind, enabled })),
    curseforgeKey,
  };
  return invokeCommand("game_launch", { config }).then(() => undefined);
}

export function killGame(id: string): Promise<void> {
  return invokeCommand("game_kill", { id }).then(() => undefined);
}
