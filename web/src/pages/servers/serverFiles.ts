// Reading a server's files and the PC's LAN address for the servers page.
import { useCallback, useEffect, useState } from "react";
import { serverApi } from "../../api/serverApi";

/**
 * The text of one server file (null while unknown, missing or unreadable). It is read when shown and
 * again whenever the id, the name or the trigger changes, or on `reload`; never polled. An answer
 * that a newer read or the view's end has overtaken is dropped.
 */
export function useServerFile(id: string, name: string, trigger: unknown): [string | null, () => void] {
  const [text, setText] = useState<string | null>(null);
  const [reloads, setReloads] = useState(0);
  useEffect(() => {
    let current = true;
    serverApi.readFile(id, name).then(
      (answer) => current && setText(typeof answer === "string" ? answer : null),
      () => current && setText(null),
    );
    return () => {
      current = false;
    };
  }, [id, name, trigger, reloads]);
  const reload = useCallback(() => setReloads((count) => count + 1), []);
  return [text, reload];
}

let lanIp: Promise<string | null> | null = null;

/** The LAN address, asked of the host once per page load. */
export function getLanIp(): Promise<string | null> {
  lanIp ??= serverApi.networkInfo().then(
    (info) => info?.lanIp ?? null,
    () => null,
  );
  return lanIp;
}
