import { RotateCcw, Search } from "lucide-react";
import { useMemo, useState } from "react";
import { Button, EmptyState, IconButton, SettingsSection, TextInput } from "../../components/controls";
import { useAppStore } from "../../store/appStore";
import { isServerBusy, useServerRun } from "../../store/runStores";
import type { ServerRecord } from "../../store/types";
import {
  changedOverrideKeys,
  parseServerProperties,
  propertySchema,
  rowMatches,
  shownMotd,
  shownPropertyValue,
  type PropertyField,
} from "./properties";
import { Notice } from "../Notice";
import { PropertyEditor } from "./PropertyEditor";
import { useServerFile } from "./serverFiles";
import "../browse.css";

interface PropertyRowProps {
  row: PropertyField;
  value: string;
  changed: boolean;
  onChange(value: string): void;
  onReset(): void;
}

function PropertyRow({ row, value, changed, onChange, onReset }: PropertyRowProps) {
  return (
    <div className="field property-row" data-key={row.key}>
      <div>
        <div className="field-label">
          {row.label}
          {changed && <span className="changed-dot" title="Changed in Korvanta" />}
        </div>
        {row.description && <div className="field-hint">{row.description}</div>}
        {row.warning && value !== row.default && <div className="field-warning">{row.warning}</div>}
        <div className="property-key">{row.key}</div>
      </div>
      <div className="field-control property-control">
        <PropertyEditor row={row} value={value} onChange={onChange} />
        {changed && (
          <IconButton className="sm" aria-label={`Reset ${row.label}`} title="Reset" onClick={onReset}>
            <RotateCcw size={12} />
          </IconButton>
        )}
      </div>
    </div>
  );
}

/** server.properties as overrides: shown from the file, stored in the record, sent at the next start. */
export function PropertiesTab({ server }: { server: ServerRecord }) {
  const { status } = useServerRun(server.id);
  const updateServer = useAppStore((state) => state.updateServer);
  const [fileText] = useServerFile(server.id, "server.properties", status);
  const file = useMemo(() => parseServerProperties(fileText), [fileText]);
  const [search, setSearch] = useState("");
  const overrides = server.properties;
  const changed = changedOverrideKeys(server, file);

  const setOverride = (key: string, value: string) =>
    updateServer(server.id, { properties: { ...overrides, [key]: value } });
  const resetOverride = (key: string) => {
    const { [key]: _removed, ...rest } = overrides;
    updateServer(server.id, { properties: rest });
  };
  // Overrides equal to their default stay: the file keeps getting them.
  const resetChanged = () =>
    updateServer(server.id, {
      properties: Object.fromEntries(Object.entries(overrides).filter(([key]) => !changed.includes(key))),
    });

  const groups = propertySchema
    .map((group) => ({ ...group, props: group.props.filter((row) => rowMatches(row, search)) }))
    .filter((group) => group.props.length > 0);

  return (
    <div className="properties-tab">
      <div className="toolbar">
        <div className="search">
          <Search size={14} />
          <TextInput
            aria-label="Search settings"
            placeholder="Search settings"
            value={search}
            onChange={(event) => setSearch(event.target.value)}
          />
        </div>
        {changed.length > 0 && (
          <Button variant="ghost" size="sm" onClick={resetChanged}>
            <RotateCcw size={13} />
            Reset {changed.length} changed
          </Button>
        )}
      </div>
      {isServerBusy(status) && (
        <Notice>
          <span>Changes are saved now and applied the next time the server starts.</span>
        </Notice>
      )}
      {groups.length === 0 ? (
        <EmptyState icon={<Search size={24} strokeWidth={1.5} />} title="No settings match" />
      ) : (
        groups.map((group) => (
          <SettingsSection key={group.title} title={group.title}>
            {group.props.map((row) => (
              <PropertyRow
                key={row.key}
                row={row}
                value={row.key === "motd" ? shownMotd(server, file) : shownPropertyValue(server, file, row)}
                changed={changed.includes(row.key)}
                onChange={(value) => setOverride(row.key, value)}
                onReset={() => resetOverride(row.key)}
              />
            ))}
          </SettingsSection>
        ))
      )}
    </div>
  );
}
