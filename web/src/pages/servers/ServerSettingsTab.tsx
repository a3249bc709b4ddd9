import { useEffect, useState } from "react";
import { serverApi } from "../../api/serverApi";
import { Button, leaveOnEnter, Range, SettingsField, SettingsSection, Switch, TextInput } from "../../components/controls";
import { useAppStore } from "../../store/appStore";
import type { ServerRecord } from "../../store/types";
import { isProxyServerType } from "../../store/vocabulary";
import { EULA_SHORT_LINK } from "../externalLinks";
import { IconPicker } from "../IconPicker";
import { NameSetting } from "../NameSetting";
import { useTwoPress } from "../useTwoPress";
import { memoryText } from "./serverStatus";
import { TypePicker } from "./TypePicker";

const MIN_PORT = 1024;
const MAX_PORT = 65535;

/** A whole number the server may listen on, or null. */
export function parsePort(text: string): number | null {
  if (!/^\d+$/.test(text)) return null;
  const port = Number(text);
  return port >= MIN_PORT && port <= MAX_PORT ? port : null;
}

/** Typing in the port field keeps the digits only, at most five of them. */
export const portFieldText = (typed: string): string => typed.replace(/\D/g, "").slice(0, 5);

function useServerFolder(id: string): string | null {
  const [folder, setFolder] = useState<string | null>(null);
  useEffect(() => {
    let current = true;
    serverApi.folder(id).then(
      (path) => current && typeof path === "string" && setFolder(path),
      () => {},
    );
    return () => {
      current = false;
    };
  }, [id]);
  return folder;
}

/** The server's record: changes take effect at its next start. */
export function ServerSettingsTab({ server, busy }: { server: ServerRecord; busy: boolean }) {
  const updateServer = useAppStore((state) => state.updateServer);
  const deleteServer = useAppStore((state) => state.deleteServer);
  const update = (fields: Partial<Omit<ServerRecord, "id">>) => updateServer(server.id, fields);
  const [port, setPort] = useState(String(server.port));
  const [jvmArgs, setJvmArgs] = useState(server.jvmArgs);
  const remove = useTwoPress(() => deleteServer(server.id));
  const folder = useServerFolder(server.id);

  const commitPort = () => {
    const value = parsePort(port);
    if (value === null) {
      setPort(String(server.port));
      return;
    }
    update({ port: value });
  };

  return (
    <div className="server-settings">
      <SettingsSection title="General">
        <NameSetting
          saved={server.name}
          hint="Also used as the message of the day unless you set one in Properties."
          onSave={(name) => update({ name })}
        />
        <SettingsField label="Icon">
          <IconPicker id={server.type} icon={server.icon} onChange={(icon) => update({ icon: icon ?? undefined })} />
        </SettingsField>
        <SettingsField label="Port" hint={busy ? "Stop the server to change this." : "Each server needs its own port."}>
          <TextInput
            aria-label="Port"
            mono
            inputMode="numeric"
            disabled={busy}
            value={port}
            onChange={(event) => setPort(portFieldText(event.target.value))}
            onBlur={commitPort}
            onKeyDown={leaveOnEnter}
          />
        </SettingsField>
      </SettingsSection>

      <SettingsSection title="Server software">
        <p className="software-hint">
          {busy
            ? "Stop the server to switch software."
            : "Switching keeps the same folder, so your world carries over. Mods and plugins only work with the software they were made for."}
        </p>
        <TypePicker value={server.type} disabled={busy} onChange={(type) => update({ type })} />
      </SettingsSection>

      <SettingsSection title="Performance">
        <SettingsField label="Memory" hint="Applied the next time the server starts.">
          <Range
            label="Server memory"
            min={512}
            max={32768}
            step={512}
            value={server.memoryMb}
            valueText={memoryText(server.memoryMb)}
            onChange={(memoryMb) => update({ memoryMb })}
          />
        </SettingsField>
        <SettingsField
          label="Optimized garbage collection"
          hint="Aikar's flags: smoother tick times, especially with more memory."
        >
          <Switch label="Aikar's flags" checked={server.aikarFlags} onChange={(aikarFlags) => update({ aikarFlags })} />
        </SettingsField>
        <SettingsField label="Extra JVM arguments" hint="Advanced. Separated by spaces.">
          <TextInput
            aria-label="Extra JVM arguments"
            mono
            placeholder="-Dfile.encoding=UTF-8"
            value={jvmArgs}
            onChange={(event) => setJvmArgs(event.target.value)}
            onBlur={() => update({ jvmArgs: jvmArgs.trim() })}
            onKeyDown={leaveOnEnter}
          />
        </SettingsField>
        <SettingsField label="Restart on crash" hint="Automatically start the server again if it stops unexpectedly.">
          <Switch
            label="Restart on crash"
            checked={server.autoRestart}
            onChange={(autoRestart) => update({ autoRestart })}
          />
        </SettingsField>
      </SettingsSection>

      {!isProxyServerType(server.type) && (
        <SettingsSection title="Legal">
          <SettingsField label="Minecraft EULA" hint={`Required by Mojang to run a server. Read it at ${EULA_SHORT_LINK}.`}>
            <label className="checkbox">
              <input
                type="checkbox"
                checked={server.eulaAccepted}
                onChange={(event) => update({ eulaAccepted: event.target.checked })}
              />
              I agree
            </label>
          </SettingsField>
        </SettingsSection>
      )}

      <SettingsSection title="Files">
        <SettingsField label="Server folder" hint="Worlds, configs, mods and plugins live here.">
          {folder ? (
            <span className="value mono" title={folder}>
              {folder}
            </span>
          ) : (
            <span className="value">Available in the desktop app</span>
          )}
        </SettingsField>
        <SettingsField label="Remove server" hint="Removes it from Korvanta. The folder and world are kept on disk.">
          <Button variant="danger" disabled={busy} {...remove.buttonProps}>
            {remove.armed ? "Click again to confirm" : "Remove"}
          </Button>
        </SettingsField>
      </SettingsSection>
    </div>
  );
}
