// The screens the main pane shows, one per page of the app store.
export { HomePage } from "./HomePage";
export { InstancePage } from "./InstancePage";
export { BrowsePage } from "./BrowsePage";
export { ServersPage } from "./servers/ServersPage";
export { SettingsPage } from "./SettingsPage";
