// Small pieces the servers page's parts share.
import { classNames } from "../../components/classNames";
import type { ServerRunStatus } from "../../store/types";

export const SERVER_STATUS_LABELS: Record<ServerRunStatus, string> = {
  stopped: "Stopped",
  preparing: "Preparing",
  starting: "Starting",
  running: "Online",
  stopping: "Stopping",
  error: "Error",
};

export function StatusDot({ status }: { status: ServerRunStatus }) {
  return <span className={classNames("server-dot", status)} aria-hidden="true" />;
}

/** Memory as the page shows it everywhere: GB with one decimal. */
export const memoryText = (memoryMb: number): string => `${(memoryMb / 1024).toFixed(1)} GB`;
