// The screens are built in later steps; until then each shows what it is and that it is not here yet.
import { useSelectedInstance } from "../store/appStore";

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

interface OpensNewInstance {
  onNewInstance(): void;
}

export const HomePage = (_props: OpensNewInstance) => <PlaceholderPage title="Home" />;

export function InstancePage(_props: OpensNewInstance) {
  const instance = useSelectedInstance();
  return <PlaceholderPage title={instance ? instance.name : "Instance"} />;
}

export const BrowsePage = () => <PlaceholderPage title="Browse" />;
export { ServersPage } from "./servers/ServersPage";
export const SettingsPage = () => <PlaceholderPage title="Settings" />;
