// The screens the main pane shows, one per page of the app store. The first screen is always Home;
// the others are fetched right after the first paint.
import { deferred } from "./deferred";

export { HomePage } from "./HomePage";
export const InstancePage = deferred(() => import("./InstancePage").then((m) => m.InstancePage));
export const BrowsePage = deferred(() => import("./BrowsePage").then((m) => m.BrowsePage));
export const ServersPage = deferred(() => import("./servers/ServersPage").then((m) => m.ServersPage));
export const SettingsPage = deferred(() => import("./SettingsPage").then((m) => m.SettingsPage));
