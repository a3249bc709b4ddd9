import { useEffect, useState } from "react";
import { leaveOnEnter, Switch, TextInput } from "../../components/controls";
import { isValidIntValue, type PropertyField } from "./properties";

interface PropertyEditorProps {
  row: PropertyField;
  value: string;
  onChange(value: string): void;
}

/** A text field that edits its own copy and reports it when the focus leaves (Enter leaves too). */
function PropertyTextField({ row, value, onChange }: PropertyEditorProps) {
  const [text, setText] = useState(value);
  useEffect(() => setText(value), [value]);
  const isInt = row.type === "int";

  const commit = () => {
    if (isInt && !isValidIntValue(row, text)) {
      setText(value);
      return;
    }
    if (text !== value) onChange(text);
  };

  return (
    <TextInput
      aria-label={row.label}
      mono={isInt}
      type={row.type === "password" ? "password" : "text"}
      inputMode={isInt ? "numeric" : undefined}
      placeholder={row.default === "" ? "Empty" : row.default}
      value={text}
      onChange={(event) => setText(isInt ? event.target.value.replace(/[^0-9-]/g, "") : event.target.value)}
      onBlur={commit}
      onKeyDown={leaveOnEnter}
    />
  );
}

export function PropertyEditor({ row, value, onChange }: PropertyEditorProps) {
  switch (row.type) {
    case "bool":
      return <Switch label={row.label} checked={value === "true"} onChange={(on) => onChange(on ? "true" : "false")} />;
    case "enum": {
      const options = row.options ?? [];
      const known = options.some((option) => option.value === value);
      return (
        <select className="select" aria-label={row.label} value={value} onChange={(event) => onChange(event.target.value)}>
          {!known && <option value={value}>{value}</option>}
          {options.map((option) => (
            <option key={option.value} value={option.value}>
              {option.label}
            </option>
          ))}
        </select>
      );
    }
    default:
      return <PropertyTextField row={row} value={value} onChange={onChange} />;
  }
}
