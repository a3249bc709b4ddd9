import { useState } from "react";
import { leaveOnEnter, SettingsField, TextInput } from "../components/controls";

interface NameSettingProps {
  saved: string;
  hint?: string;
  /** Called with the trimmed name when the field is left with text in it. */
  onSave(name: string): void;
}

/** A name edited in place: saved when the field is left, put back when left empty. */
export function NameSetting({ saved, hint, onSave }: NameSettingProps) {
  const [name, setName] = useState(saved);
  const commit = () => {
    const trimmed = name.trim();
    if (trimmed === "") {
      setName(saved);
      return;
    }
    setName(trimmed);
    onSave(trimmed);
  };
  return (
    <SettingsField label="Name" hint={hint}>
      <TextInput
        aria-label="Name"
        maxLength={40}
        value={name}
        onChange={(event) => setName(event.target.value)}
        onBlur={commit}
        onKeyDown={leaveOnEnter}
      />
    </SettingsField>
  );
}
