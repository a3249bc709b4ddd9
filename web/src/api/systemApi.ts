import { invokeCommand } from "../bridge/invoke";

/** Opens an https link in the default browser; a refusal is not shown. */
export function openUrl(url: string): Promise<void> {
  return invokeCommand("open_url", { url }).then(
    () => undefined,
    () => undefined,
  );
}

export function openFolder(kind: "instance", id: string): Promise<void> {
  return invokeCommand("open_folder", { kind, id }).then(() => undefined);
}
