import { Compass, House, Plus, Server, Settings, type LucideIcon } from "lucide-react";
import { useAccountStore } from "../store/accountStore";
import { useAppStore } from "../store/appStore";
import type { PageId } from "../store/types";
import { loaderLabel } from "../store/vocabulary";
import { classNames } from "./classNames";
import { IconButton } from "./controls";
import { SkinFace } from "./SkinFace";
import { InstanceIcon } from "./TileIcon";

interface NavItemProps {
  icon: LucideIcon;
  label: string;
  active: boolean;
  onClick(): void;
}

export function NavItem({ icon: Icon, label, active, onClick }: NavItemProps) {
  return (
    <button type="button" className={classNames("nav-item", active && "active")} onClick={onClick}>
      <Icon size={16} strokeWidth={1.75} />
      {label}
    </button>
  );
}

const NAVIGATION: { icon: LucideIcon; label: string; page: PageId }[] = [
  { icon: House, label: "Home", page: "home" },
  { icon: Compass, label: "Browse", page: "browse" },
  { icon: Server, label: "Servers", page: "servers" },
  { icon: Settings, label: "Settings", page: "settings" },
];

function InstanceList() {
  const instances = useAppStore((state) => state.instances);
  const activeId = useAppStore((state) => (state.page === "instance" ? state.selectedId : null));
  const select = useAppStore((state) => state.select);
  if (instances.length === 0) return <p className="sidebar-empty">No instances yet.</p>;
  return (
    <div className="instance-list">
      {instances.map((instance) => (
        <button
          key={instance.id}
          type="button"
          className={classNames("instance-item", instance.id === activeId && "active")}
          onClick={() => select(instance.id)}
        >
          <InstanceIcon instance={instance} size={28} />
          <span className="instance-item-text">
            <span className="instance-item-name" dir="auto">{instance.name}</span>
            <span className="instance-item-meta">
              {loaderLabel(instance.loader)} {instance.gameVersion}
            </span>
          </span>
        </button>
      ))}
    </div>
  );
}

function AccountButton() {
  const account = useAccountStore((state) => state.account);
  const openSignIn = useAccountStore((state) => state.openSignIn);
  const setPage = useAppStore((state) => state.setPage);
  const avatar = (letter: string) => <span className="avatar">{letter}</span>;
  return (
    <button
      type="button"
      className="account"
      onClick={() => (account ? setPage("settings") : openSignIn())}
    >
      {account
        ? account.skinUrl
          ? <SkinFace url={account.skinUrl} size={28} />
          : avatar(account.name.charAt(0).toUpperCase())
        : avatar("?")}
      <span className="account-text">
        <span className="account-name" dir="auto">{account ? account.name : "Sign in"}</span>
        <span className="account-meta">{account ? "Microsoft account" : "Required to play"}</span>
      </span>
    </button>
  );
}

export function Sidebar({ onNewInstance }: { onNewInstance(): void }) {
  const page = useAppStore((state) => state.page);
  const setPage = useAppStore((state) => state.setPage);
  return (
    <aside className="sidebar">
      <nav className="sidebar-nav">
        {NAVIGATION.map((item) => (
          <NavItem
            key={item.page}
            icon={item.icon}
            label={item.label}
            active={page === item.page}
            onClick={() => setPage(item.page)}
          />
        ))}
      </nav>
      <div className="sidebar-section">
        <div className="sidebar-heading">
          <span>Instances</span>
          <IconButton className="sm" aria-label="New instance" title="New instance" onClick={onNewInstance}>
            <Plus size={14} />
          </IconButton>
        </div>
        <InstanceList />
      </div>
      <div className="sidebar-footer">
        <AccountButton />
      </div>
    </aside>
  );
}
