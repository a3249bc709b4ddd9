// Records the page keeps and the host's payloads it reads. Times are milliseconds since the epoch.

/** What names one mod, pack or shader, whether found by a search or added to an instance. */
export interface ContentSummary {
  id: string;
  source: string;
  kind: string;
  slug: string;
  title: string;
  author: string;
  iconUrl: string | null;
}

export interface ContentEntry extends ContentSummary {
  enabled: boolean;
}

export interface InstanceRecord {
  id: string;
  name: string;
  loader: string;
  gameVersion: string;
  createdAt: number;
  content: ContentEntry[];
  icon?: string;
}

export interface ServerRecord {
  id: string;
  name: string;
  type: string;
  port: number;
  memoryMb: number;
  eulaAccepted: boolean;
  createdAt: number;
  properties: Record<string, string>;
  jvmArgs: string;
  aikarFlags: boolean;
  autoRestart: boolean;
  icon?: string;
}

export interface AppSettings {
  username: string;
  memoryMb: number;
  javaPath: string;
  jvmArgs: string;
  closeOnLaunch: boolean;
  curseforgeKey: string;
  azureClientId: string;
}

export type StatusTone = "idle" | "info" | "error";

export interface StatusLine {
  tone: StatusTone;
  text: string;
}

export type PageId = "home" | "instance" | "browse" | "servers" | "settings";

export interface Account {
  uuid: string;
  name: string;
  skinUrl: string | null;
  clientId: string;
}

export interface DeviceCodeInfo {
  deviceCode: string;
  userCode: string;
  verificationUri: string;
  interval: number;
  expiresIn: number;
}

export interface ExternalAddress {
  address: string;
  warning: string | null;
}

export interface NetworkInfo {
  lanIp: string | null;
}

export interface LogLine {
  id: string;
  line: string;
}

export type GameRunStatus = "idle" | "preparing" | "running" | "exited" | "error";

export interface GameStatusPayload {
  id: string;
  status: string;
  message: string | null;
  progress: number | null;
}

export type ServerRunStatus = "stopped" | "preparing" | "starting" | "running" | "stopping" | "error";

export interface ServerStatusPayload {
  id: string;
  status: ServerRunStatus;
  message: string | null;
}

/** A server's share as the host keeps it with the run ("server-share"). */
export interface ServerSharePayload {
  id: string;
  pending: PendingShare["action"] | null;
  publicAddress: PublicAddress | null;
  error: string | null;
}

/** The lines a run's console keeps, handed to a page loaded afresh ("game-log-tail", "server-log-tail"). */
export interface LogTail {
  id: string;
  lines: string[];
}

/** The device-code sign-in under way on the host ("sign-in"): its code, or how it failed. */
export interface SignInState {
  clientId: string;
  code: DeviceCodeInfo | null;
  error: string | null;
  /** Whether the host waits for the approval: a page that died before asking leaves it to the next. */
  polling: boolean;
}

export interface GameRun {
  status: GameRunStatus;
  message: string | null;
  progress: number | null;
  error: string | null;
  logs: string[];
  /** Lines appended since the run was created, the dropped ones included: logs[i] is line number
   * logsAppended - logs.length + i, a key that stays with its line while the console scrolls on. */
  logsAppended: number;
}

export interface PublicAddress {
  kind: "upnp" | "tunnel";
  address: string;
  warning: string | null;
}

/** A share request the host has not answered yet (opening a public address, or closing it), and
 * the run it was asked for. */
export interface PendingShare {
  action: "upnp" | "tunnel" | "stop";
  runNumber: number;
}

export interface ServerRun {
  status: ServerRunStatus;
  logs: string[];
  /** As in GameRun. */
  logsAppended: number;
  error: string | null;
  publicAddress: PublicAddress | null;
  /** Kept with the run, not by the screen that asked: leaving the server and coming back still
   * shows it pending, and no second request starts meanwhile. A later run has none of its own. */
  pendingShare: PendingShare | null;
  /** What the last share request of the run failed with. */
  shareError: string | null;
  /** Counts the runs begun during this page load (a stopped server turning busy): an answer asked
   * for in one run is stale in the next. */
  runNumber: number;
}
