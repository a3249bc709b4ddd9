import { Blocks, Check, ChevronsUpDown, MemoryStick, Play, Plus, UserRound } from "lucide-react";
import { useCallback, useEffect, useRef, useState, type CSSProperties, type RefObject } from "react";
import { BrandMark } from "../components/BrandMark";
import { classNames } from "../components/classNames";
import { Button, PressButton } from "../components/controls";
import { InstanceIcon } from "../components/TileIcon";
import { moveFocus, useFocusTrap, type FocusMove } from "../components/useFocusTrap";
import { useAccountStore } from "../store/accountStore";
import { useAppStore, useSelectedInstance } from "../store/appStore";
import { isGameBusy, useGameRun } from "../store/runStores";
import type { InstanceRecord } from "../store/types";
import { loaderLabel } from "../store/vocabulary";
import { enabledModsText, formatGb } from "./instanceText";
import { NoInstance } from "./NoInstance";
import { playPress, togglePlay } from "./play";
import "./home.css";

interface OpensNewInstance {
  onNewInstance(): void;
}

const versionLine = (instance: InstanceRecord) => `${loaderLabel(instance.loader)} ${instance.gameVersion}`;

export function HomePage({ onNewInstance }: OpensNewInstance) {
  const instance = useSelectedInstance();
  if (!instance) {
    return <NoInstance title="No instances yet" onNewInstance={onNewInstance} />;
  }
  return (
    <div className="home">
      <div className="home-scroll">
        <StageCard instance={instance} />
        <div className="home-section-head">
          <h2>Instances</h2>
          <Button size="sm" variant="ghost" onClick={onNewInstance}>
            <Plus size={14} />
            New instance
          </Button>
        </div>
        <InstanceGrid selectedId={instance.id} />
      </div>
      <div className="launch-bar">
        <InstancePicker current={instance} onNewInstance={onNewInstance} />
        <PlayButton instance={instance} />
      </div>
    </div>
  );
}

function StageCard({ instance }: { instance: InstanceRecord }) {
  const memoryMb = useAppStore((state) => state.settings.memoryMb);
  const playerName = useAccountStore((state) => state.account?.name ?? null);
  const select = useAppStore((state) => state.select);
  const setPage = useAppStore((state) => state.setPage);
  return (
    <section className="stage">
      <div className="stage-mark">
        <BrandMark size={420} />
      </div>
      <div className="stage-content">
        <div className="stage-eyebrow">{versionLine(instance)}</div>
        <h1 className="stage-title" dir="auto">{instance.name}</h1>
        <div className="stage-meta">
          {instance.loader !== "vanilla" && (
            <span>
              <Blocks size={14} />
              {enabledModsText(instance)}
            </span>
          )}
          <span>
            <MemoryStick size={14} />
            {formatGb(memoryMb)} memory
          </span>
          <span>
            <UserRound size={14} />
            {playerName ?? "Not signed in"}
          </span>
        </div>
        <div className="stage-actions">
          <Button onClick={() => select(instance.id)}>Manage instance</Button>
          <Button variant="ghost" onClick={() => setPage("browse")}>
            Browse content
          </Button>
        </div>
      </div>
    </section>
  );
}

function InstanceGrid({ selectedId }: { selectedId: string }) {
  const instances = useAppStore((state) => state.instances);
  const setSelected = useAppStore((state) => state.setSelected);
  return (
    <div className="instance-grid">
      {instances.map((instance) => (
        <button
          key={instance.id}
          type="button"
          className={classNames("instance-card", instance.id === selectedId && "selected")}
          title="Double-click to play"
          onClick={() => setSelected(instance.id)}
          onDoubleClick={() => togglePlay(instance)}
        >
          <InstanceIcon instance={instance} size={36} />
          <span className="instance-card-text">
            <span className="instance-card-name" dir="auto">{instance.name}</span>
            <span className="instance-card-meta">{versionLine(instance)}</span>
          </span>
        </button>
      ))}
    </div>
  );
}

interface InstancePickerProps {
  current: InstanceRecord;
  onNewInstance(): void;
}

// Keys that walk the open menu, and where each moves the focus.
const MENU_KEYS: Record<string, FocusMove> = { ArrowDown: "next", ArrowUp: "previous", Home: "first", End: "last" };

interface PickerMenuProps extends InstancePickerProps {
  button: RefObject<HTMLButtonElement | null>;
  onClose(): void;
}

/** The open menu: it holds the keyboard, starting on the current instance, until it closes. */
function PickerMenu({ current, onNewInstance, button, onClose }: PickerMenuProps) {
  const instances = useAppStore((state) => state.instances);
  const setSelected = useAppStore((state) => state.setSelected);
  const menu = useRef<HTMLDivElement>(null);
  useFocusTrap(menu, onClose, {
    initial: (box) => box.querySelector<HTMLElement>("[aria-selected=true]"),
    returnTo: button,
  });

  return (
    <div
      ref={menu}
      className="picker-menu"
      role="listbox"
      aria-label="Instances"
      onKeyDown={(event) => {
        const move = MENU_KEYS[event.key];
        if (!move) return;
        event.preventDefault();
        moveFocus(event.currentTarget, move);
      }}
    >
      {instances.map((instance) => {
        const selected = instance.id === current.id;
        return (
          <button
            key={instance.id}
            type="button"
            role="option"
            aria-selected={selected}
            className="picker-option"
            onClick={() => {
              setSelected(instance.id);
              onClose();
            }}
          >
            <InstanceIcon instance={instance} size={24} />
            <span className="picker-text">
              <span className="picker-name" dir="auto">{instance.name}</span>
              <span className="picker-meta">{versionLine(instance)}</span>
            </span>
            {selected && <Check size={14} className="picker-check" />}
          </button>
        );
      })}
      <div className="picker-separator" />
      <button
        type="button"
        className="picker-option"
        onClick={() => {
          // The dialog that opens takes its way back from the focus: the picker, not this option.
          button.current?.focus();
          onClose();
          onNewInstance();
        }}
      >
        <span className="picker-new-icon">
          <Plus size={14} />
        </span>
        New instance
      </button>
    </div>
  );
}

function InstancePicker({ current, onNewInstance }: InstancePickerProps) {
  const [open, setOpen] = useState(false);
  const root = useRef<HTMLDivElement>(null);
  const button = useRef<HTMLButtonElement>(null);
  const close = useCallback(() => setOpen(false), []);

  useEffect(() => {
    if (!open) return;
    const onMouseDown = (event: MouseEvent) => {
      if (!root.current?.contains(event.target as Node)) setOpen(false);
    };
    document.addEventListener("mousedown", onMouseDown);
    return () => document.removeEventListener("mousedown", onMouseDown);
  }, [open]);

  return (
    <div className="picker" ref={root}>
      {open && <PickerMenu current={current} onNewInstance={onNewInstance} button={button} onClose={close} />}
      <button
        ref={button}
        type="button"
        className={classNames("picker-button", open && "open")}
        aria-haspopup="listbox"
        aria-expanded={open}
        onClick={() => setOpen(!open)}
        onKeyDown={(event) => {
          if (event.key !== "ArrowDown" && event.key !== "ArrowUp") return;
          event.preventDefault();
          setOpen(true);
        }}
      >
        <InstanceIcon instance={current} size={32} />
        <span className="picker-text">
          <span className="picker-name" dir="auto">{current.name}</span>
          <span className="picker-meta">{versionLine(current)}</span>
        </span>
        <ChevronsUpDown size={14} />
      </button>
    </div>
  );
}

function PlayButton({ instance }: { instance: InstanceRecord }) {
  const run = useGameRun(instance.id);
  const signedIn = useAccountStore((state) => state.account !== null);
  const busy = isGameBusy(run.status);
  let label;
  let sub;
  if (run.status === "preparing") {
    label = "Cancel";
    sub = run.message ?? "Preparing";
  } else if (run.status === "running") {
    label = "Stop";
    sub = "Game is running";
  } else {
    label = (
      <>
        <Play size={16} fill="currentColor" />
        {signedIn ? "Play" : "Sign in to play"}
      </>
    );
    sub = run.error ? "Last launch failed. See Logs." : versionLine(instance);
  }
  const fill = run.status === "preparing" && typeof run.progress === "number" ? Math.round(run.progress * 100) : null;
  return (
    <PressButton {...playPress(busy)} className={classNames("play-button", busy && "active")} onClick={() => togglePlay(instance)}>
      {fill !== null && <span className="play-fill" style={{ width: `${fill}%` } as CSSProperties} />}
      <span className="play-label">{label}</span>
      <span className="play-sub">{sub}</span>
    </PressButton>
  );
}
