// Texts several instance and content screens show.
import type { InstanceRecord } from "../store/types";
import { onFirstUse } from "./firstUse";

/** Memory in MB shown in GB with one decimal, as 4.0 GB. */
export const formatGb = (mb: number): string => (mb / 1024).toFixed(1) + " GB";

export const countEnabledMods = (instance: InstanceRecord): number =>
  instance.content.filter((entry) => entry.kind === "mod" && entry.enabled).length;

export function enabledModsText(instance: InstanceRecord): string {
  const count = countEnabledMods(instance);
  return `${count} ${count === 1 ? "mod" : "mods"} enabled`;
}

const compact = onFirstUse(() => new Intl.NumberFormat("en", { notation: "compact", maximumFractionDigits: 1 }));

/** 999, 1.2K, 10K, 1.5M. */
export const formatCompact = (value: number): string => compact().format(value);
