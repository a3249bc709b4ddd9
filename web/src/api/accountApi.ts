import { invokeCommand } from "../bridge/invoke";
import { isDesktopShell } from "../bridge/shell";
import { useAccountStore } from "../store/accountStore";
import type { Account, DeviceCodeInfo } from "../store/types";

/**
 * Reads the signed-in account into the account store; any failure leaves it signed out. Once the
 * host has sent the account as an event, its events alone say it.
 */
export async function loadAccount(): Promise<void> {
  const { setAccount } = useAccountStore.getState();
  if (!isDesktopShell()) {
    setAccount(null);
    return;
  }
  const account = await invokeCommand<Account | null>("account_get").catch(() => null);
  if (!useAccountStore.getState().accountHeard) setAccount(account);
}

export const accountApi = {
  start: (clientId: string) => invokeCommand<DeviceCodeInfo>("account_login_start", { clientId }),
  finish: (clientId: string, info: Pick<DeviceCodeInfo, "deviceCode" | "interval">) =>
    invokeCommand<Account>("account_login_finish", {
      clientId,
      deviceCode: info.deviceCode,
      interval: info.interval,
    }),
  cancel: (): Promise<void> => invokeCommand("account_login_cancel").then(
    () => undefined,
    () => undefined,
  ),
  /** Null when every copy of the sign-in is gone, else the host's text on what stayed. */
  logout: () => invokeCommand<string | null>("account_logout"),
};
