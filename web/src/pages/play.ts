// The Play/Stop rule shared by every Play control of the page.
import { killGame, launchInstance as sendLaunch } from "../api/gameApi";
import { errorText } from "../bridge/invoke";
import { useAccountStore } from "../store/accountStore";
import { useAppStore } from "../store/appStore";
import { isGameBusy, useGameRunStore } from "../store/runStores";
import type { InstanceRecord } from "../store/types";

export { killGame };

export async function launchInstance(instance: InstanceRecord): Promise<void> {
  if (useAccountStore.getState().account === null) {
    useAccountStore.getState().openSignIn();
    return;
  }
  const { patch } = useGameRunStore.getState();
  // Set before the command is awaited, so a second press during preparation stops the launch.
  patch(instance.id, { status: "preparing", message: "Starting", progress: null, error: null, logs: [] });
  try {
    await sendLaunch(instance);
  } catch (failure) {
    const text = errorText(failure);
    patch(instance.id, { status: "error", error: text });
    useAppStore.getState().setStatus({ tone: "error", text });
  }
}

export function togglePlay(instance: InstanceRecord): void {
  const run = useGameRunStore.getState().byId[instance.id];
  if (run && isGameBusy(run.status)) {
    killGame(instance.id).catch(() => {});
  } else {
    void launchInstance(instance);
  }
}

/** What a Play control does while the game is `busy` or not: a repeat meant for Play never stops it. */
export const playPress = (busy: boolean) => ({ meaning: busy ? "stop" : "play", destructive: busy });
