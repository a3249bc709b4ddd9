import { Blocks, Play, Trash } from "lucide-react";
import { useState } from "react";
import { openFolder } from "../api/systemApi";
import { classNames } from "../components/classNames";
import { Button, EmptyState, IconButton, SettingsField, SettingsSection, Switch } from "../components/controls";
import { InstanceIcon } from "../components/TileIcon";
import { useAppStore, useSelectedInstance } from "../store/appStore";
import { isGameBusy, useGameLog, useGameRun } from "../store/runStores";
import { LogConsole } from "../components/LogConsole";
import type { InstanceRecord } from "../store/types";
import { kindSingular, loaderLabel, sourceLabel } from "../store/vocabulary";
import { IconPicker } from "./IconPicker";
import { NameSetting } from "./NameSetting";
import { PageHeader } from "./PageHeader";
import { Byline } from "./Byline";
import { enabledModsText } from "./instanceText";
import { gameLineClass } from "./gameLines";
import { NoInstance } from "./NoInstance";
import { playPress, togglePlay } from "./play";
import { ErrorNotice } from "./ErrorNotice";
import { useTwoPress } from "./useTwoPress";
import { onFirstUse } from "./firstUse";
import "./content.css";

type TabId = "content" | "logs" | "details";

export function InstancePage({ onNewInstance }: { onNewInstance(): void }) {
  const instance = useSelectedInstance();
  if (!instance) {
    return <NoInstance title="No instance selected" onNewInstance={onNewInstance} />;
  }
  // Keyed by id: another instance starts again on the Content tab with fresh fields.
  return <InstanceView key={instance.id} instance={instance} />;
}

function InstanceView({ instance }: { instance: InstanceRecord }) {
  const [tab, setTab] = useState<TabId>("content");
  const run = useGameRun(instance.id);
  const busy = isGameBusy(run.status);
  const tabs: { id: TabId; label: string; count?: number }[] = [
    { id: "content", label: "Content", count: instance.content.length },
    { id: "logs", label: "Logs" },
    { id: "details", label: "Details" },
  ];
  return (
    <>
      <PageHeader
        icon={<InstanceIcon instance={instance} size={56} />}
        title={instance.name}
        meta={
          <>
            <span>{loaderLabel(instance.loader)}</span>
            <span>{instance.gameVersion}</span>
            {instance.loader !== "vanilla" && <span>{enabledModsText(instance)}</span>}
          </>
        }
        actions={
          <>
            <Button size="lg" onClick={() => openFolder("instance", instance.id).catch(() => {})}>
              Open folder
            </Button>
            <Button size="lg" variant={busy ? "secondary" : "primary"} {...playPress(busy)} onClick={() => togglePlay(instance)}>
              {run.status === "preparing" ? (
                "Cancel"
              ) : run.status === "running" ? (
                "Stop"
              ) : (
                <>
                  <Play size={14} fill="currentColor" />
                  Play
                </>
              )}
            </Button>
          </>
        }
      />
      <div className="tabs" role="tablist">
        {tabs.map((row) => (
          <button
            key={row.id}
            type="button"
            role="tab"
            aria-selected={row.id === tab}
            className={classNames("tab", row.id === tab && "active")}
            onClick={() => setTab(row.id)}
          >
            {row.label}
            {row.count !== undefined && <span className="tab-count">{row.count}</span>}
          </button>
        ))}
      </div>
      <div className="page-body">
        {tab === "content" && <ContentTab instance={instance} />}
        {tab === "logs" && <LogsTab id={instance.id} error={run.error} />}
        {tab === "details" && <DetailsTab instance={instance} />}
      </div>
    </>
  );
}

function ContentTab({ instance }: { instance: InstanceRecord }) {
  const setPage = useAppStore((state) => state.setPage);
  const toggleContent = useAppStore((state) => state.toggleContent);
  const removeContent = useAppStore((state) => state.removeContent);
  const browse = () => setPage("browse");
  if (instance.content.length === 0) {
    return (
      <EmptyState
        icon={<Blocks size={24} strokeWidth={1.5} />}
        title="Nothing installed"
        text={
          instance.loader === "vanilla"
            ? "Vanilla instances can use resource packs. Switch to a modded loader for mods."
            : "Add mods, resource packs and shaders from Modrinth or CurseForge."
        }
        action={<Button onClick={browse}>Browse content</Button>}
      />
    );
  }
  return (
    <>
      <div className="toolbar end">
        <Button size="sm" onClick={browse}>
          Browse content
        </Button>
      </div>
      <div className="list content-list">
        <div className="list-header">
          <span>Name</span>
          <span>Type</span>
          <span>Source</span>
          <span>Enabled</span>
          <span />
        </div>
        {instance.content.map((entry) => (
          <div key={entry.id} className="list-row">
            <div className={classNames("content-name", !entry.enabled && "disabled")}>
              {entry.iconUrl ? (
                <img className="content-icon" src={entry.iconUrl} alt="" loading="lazy" />
              ) : (
                <span className="content-icon" />
              )}
              <div className="content-text">
                <div className="content-title" dir="auto">{entry.title}</div>
                <Byline className="content-author" name={entry.author} />
              </div>
            </div>
            <span className="content-cell">{kindSingular(entry.kind)}</span>
            <span className="content-cell">{sourceLabel(entry.source)}</span>
            <Switch
              checked={entry.enabled}
              label={`Enable ${entry.title}`}
              onChange={() => toggleContent(instance.id, entry.id)}
            />
            <IconButton
              aria-label={`Remove ${entry.title}`}
              title="Remove"
              destructive
              onClick={() => removeContent(instance.id, entry.id)}
            >
              <Trash size={14} />
            </IconButton>
          </div>
        ))}
      </div>
    </>
  );
}

function LogsTab({ id, error }: { id: string; error: string | null }) {
  const log = useGameLog(id);
  return (
    <>
      {error && <ErrorNotice text={error} />}
      <LogConsole
        {...log}
        solo
        follow="always"
        lineClass={gameLineClass}
        emptyText="Game output appears here when you press Play."
      />
    </>
  );
}

const createdFormat = onFirstUse(
  () => new Intl.DateTimeFormat(undefined, { year: "numeric", month: "short", day: "numeric" }),
);

function DetailsTab({ instance }: { instance: InstanceRecord }) {
  const renameInstance = useAppStore((state) => state.renameInstance);
  const setInstanceIcon = useAppStore((state) => state.setInstanceIcon);
  const deleteInstance = useAppStore((state) => state.deleteInstance);
  const remove = useTwoPress(() => deleteInstance(instance.id));

  return (
    <div className="settings">
      <SettingsSection title="General">
        <NameSetting
          saved={instance.name}
          onSave={(name) => {
            if (name !== instance.name) renameInstance(instance.id, name);
          }}
        />
        <SettingsField label="Icon" hint="Defaults to the mod loader's logo.">
          <IconPicker
            id={instance.loader}
            icon={instance.icon}
            onChange={(icon) => setInstanceIcon(instance.id, icon ?? undefined)}
          />
        </SettingsField>
        <SettingsField label="Game version">
          <span className="value">{instance.gameVersion}</span>
        </SettingsField>
        <SettingsField label="Mod loader">
          <span className="value">{loaderLabel(instance.loader)}</span>
        </SettingsField>
        <SettingsField label="Created">
          <span className="value">{createdFormat().format(instance.createdAt)}</span>
        </SettingsField>
        <SettingsField label="Instance ID">
          <span className="value mono">{instance.id}</span>
        </SettingsField>
      </SettingsSection>
      <SettingsSection title="Danger zone">
        <SettingsField label="Delete instance" hint="Removes this instance and its mod list from Korvanta.">
          <Button variant="danger" {...remove.buttonProps}>
            {remove.armed ? "Click again to confirm" : "Delete"}
          </Button>
        </SettingsField>
      </SettingsSection>
    </div>
  );
}
