import { useCallback, useEffect, useState } from "react";
import { loadAccount } from "../api/accountApi";
import { BrowsePage, HomePage, InstancePage, ServersPage, SettingsPage } from "../pages/Pages";
import { NewInstanceDialog, SignInDialog } from "../pages/Dialogs";
import { useAccountStore } from "../store/accountStore";
import { useAppStore } from "../store/appStore";
import { listenAccountEvents, listenGameEvents, listenServerEvents } from "../store/events";
import { keepFocusInPlace } from "./focusInPlace";
import { Sidebar } from "./Sidebar";
import { StatusBar } from "./StatusBar";
import { TitleBar } from "./TitleBar";

function CurrentPage({ onNewInstance }: { onNewInstance(): void }) {
  const page = useAppStore((state) => state.page);
  switch (page) {
    case "home":
      return <HomePage onNewInstance={onNewInstance} />;
    case "instance":
      return <InstancePage onNewInstance={onNewInstance} />;
    case "browse":
      return <BrowsePage />;
    case "servers":
      return <ServersPage />;
    case "settings":
      return <SettingsPage />;
  }
}

export function App() {
  const [newInstanceOpen, setNewInstanceOpen] = useState(false);
  const signInOpen = useAccountStore((state) => state.signInOpen);
  const openNewInstance = useCallback(() => setNewInstanceOpen(true), []);
  const closeNewInstance = useCallback(() => setNewInstanceOpen(false), []);

  useEffect(() => keepFocusInPlace(document.getElementById("root")!), []);
  useEffect(() => {
    listenServerEvents();
    listenGameEvents();
    listenAccountEvents();
    void loadAccount();
  }, []);

  return (
    <>
      <div className="shell">
        <TitleBar />
        <div className="body">
          <Sidebar onNewInstance={openNewInstance} />
          <main className="main">
            <CurrentPage onNewInstance={openNewInstance} />
          </main>
        </div>
        <StatusBar />
      </div>
      {newInstanceOpen && <NewInstanceDialog onClose={closeNewInstance} />}
      {signInOpen && <SignInDialog />}
    </>
  );
}
