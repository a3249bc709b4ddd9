// The small controls every screen draws with; their looks live in the shared style sheet.
import type { ButtonHTMLAttributes, InputHTMLAttributes, KeyboardEvent, ReactNode } from "react";
import { classNames } from "./classNames";
import { isComposing } from "./composition";

import { noteFieldPress, usePressJudge } from "./presses";

type ButtonVariant = "primary" | "secondary" | "ghost" | "danger";
type ButtonSize = "sm" | "md" | "lg";

export interface PressButtonProps extends ButtonHTMLAttributes<HTMLButtonElement> {
  /** What the button does now, when a press can change it (Start, then Stop); never its label. */
  meaning?: string;
  /** Its action is under way: it keeps its place and the focus, and takes no press meanwhile. */
  pending?: boolean;
  /** It stops, kills, deletes or removes something: the page never moves the focus onto it. */
  destructive?: boolean;
}

/** A button that judges its own presses: a repeat meant for what it was, or for another, does nothing. */
export function PressButton({ meaning = "", pending = false, destructive = false, type = "button", onClick, onKeyDown, onKeyUp, onBlur, ...rest }: PressButtonProps) {
  const judge = usePressJudge(meaning);
  return (
    <button
      type={type}
      aria-disabled={pending || undefined}
      data-destructive={destructive || undefined}
      {...rest}
      onClick={(event) => {
        if (pending) event.preventDefault();
        else if (judge.clickActs(event)) onClick?.(event);
      }}
      onKeyDown={(event) => {
        judge.onKeyDown(event);
        onKeyDown?.(event);
      }}
      onKeyUp={(event) => {
        judge.onKeyUp(event);
        onKeyUp?.(event);
      }}
      onBlur={(event) => {
        judge.onBlur(event);
        onBlur?.(event);
      }}
    />
  );
}

interface ButtonProps extends PressButtonProps {
  variant?: ButtonVariant;
  size?: ButtonSize;
}

export function Button({ variant = "secondary", size = "md", className, ...rest }: ButtonProps) {
  return <PressButton className={classNames("btn", `btn-${variant}`, `btn-${size}`, className)} {...rest} />;
}

interface IconButtonProps extends PressButtonProps {
  "aria-label": string;
}

export function IconButton({ className, ...rest }: IconButtonProps) {
  return <PressButton className={classNames("icon-btn", className)} {...rest} />;
}

interface TextInputProps extends InputHTMLAttributes<HTMLInputElement> {
  mono?: boolean;
}

export function TextInput({ mono = false, className, onKeyDown, ...rest }: TextInputProps) {
  return (
    <input
      className={classNames("input", mono && "mono", className)}
      spellCheck={false}
      {...rest}
      onKeyDown={(event) => {
        // Enter held down sends the form once: its repeats may come from a press that began on the
        // button that opened the form.
        if (event.key === "Enter" && event.repeat) return event.preventDefault();
        if (event.key === "Enter") noteFieldPress(event.currentTarget);
        onKeyDown?.(event);
      }}
    />
  );
}

/** Enter leaves the field, so a field that saves on blur saves on Enter too. */
export const leaveOnEnter = (event: KeyboardEvent<HTMLInputElement>) => {
  if (event.key === "Enter" && !isComposing(event)) event.currentTarget.blur();
};

interface RangeProps {
  label: string;
  min: number;
  max: number;
  step: number;
  value: number;
  /** The value as the user reads it beside the slider. */
  valueText: string;
  onChange(value: number): void;
}

export function Range({ label, min, max, step, value, valueText, onChange }: RangeProps) {
  return (
    <div className="range">
      <input
        type="range"
        aria-label={label}
        min={min}
        max={max}
        step={step}
        value={value}
        onChange={(event) => onChange(Number(event.target.value))}
      />
      <span className="range-value">{valueText}</span>
    </div>
  );
}

interface SwitchProps {
  checked: boolean;
  onChange(checked: boolean): void;
  label: string;
}

export function Switch({ checked, onChange, label }: SwitchProps) {
  return (
    <PressButton role="switch" aria-checked={checked} aria-label={label} className="switch" onClick={() => onChange(!checked)} />
  );
}

export function SettingsSection({ title, children }: { title: string; children: ReactNode }) {
  return (
    <section className="section">
      <h2 className="section-title">{title}</h2>
      {children}
    </section>
  );
}

interface SettingsFieldProps {
  label: string;
  hint?: ReactNode;
  children: ReactNode;
}

export function SettingsField({ label, hint, children }: SettingsFieldProps) {
  return (
    <div className="field">
      <div>
        <div className="field-label">{label}</div>
        {hint !== undefined && <div className="field-hint">{hint}</div>}
      </div>
      <div className="field-control">{children}</div>
    </div>
  );
}

interface EmptyStateProps {
  icon: ReactNode;
  title: string;
  text?: string;
  action?: ReactNode;
  bare?: boolean;
}

export function EmptyState({ icon, title, text, action, bare = false }: EmptyStateProps) {
  return (
    <div className={classNames("empty", bare && "bare")}>
      {icon}
      <h3>{title}</h3>
      {text !== undefined && <p>{text}</p>}
      {action}
    </div>
  );
}
