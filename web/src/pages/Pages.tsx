// The screens are built in later steps; until then each shows what it is and that it is not here yet.
const NOT_YET = "This screen is not available in this build yet.";

function PlaceholderPage({ title }: { title: string }) {
  return (
    <>
      <header className="page-header">
        <h1>{title}</h1>
      </header>
      <div className="page-body">
        <p className="placeholder-text">{NOT_YET}</p>
      </div>
    </>
  );
}

export { HomePage } from "./HomePage";
export { InstancePage } from "./InstancePage";
export { BrowsePage } from "./BrowsePage";
export const ServersPage = () => <PlaceholderPage title="Servers" />;
export { SettingsPage } from "./SettingsPage";
