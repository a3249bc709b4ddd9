import { accountApi } from "../api/accountApi";
import { Button, SettingsField, SettingsSection, Switch, TextInput } from "../components/controls";
import { SkinFace } from "../components/SkinFace";
import { useAccountStore } from "../store/accountStore";
import { useAppStore } from "../store/appStore";
import { CURSEFORGE_CONSOLE_HOST } from "./externalLinks";
import { formatGb } from "./instanceText";
import "./content.css";

export function SettingsPage() {
  const settings = useAppStore((state) => state.settings);
  const updateSettings = useAppStore((state) => state.updateSettings);
  return (
    <>
      <header className="page-header">
        <h1>Settings</h1>
      </header>
      <div className="page-body">
        <div className="settings">
          <SettingsSection title="Account">
            <AccountField />
            <SettingsField label="Azure client ID" hint="Your Azure app ID approved for Minecraft. Needed for Microsoft sign-in.">
              <TextInput
                mono
                aria-label="Azure client ID"
                placeholder="Not set"
                value={settings.azureClientId}
                onChange={(event) => updateSettings({ azureClientId: event.target.value.trim() })}
              />
            </SettingsField>
          </SettingsSection>
          <SettingsSection title="Java">
            <SettingsField label="Maximum memory" hint="How much RAM the game can use.">
              <div className="range">
                <input
                  type="range"
                  aria-label="Maximum memory"
                  min={1024}
                  max={16384}
                  step={512}
                  value={settings.memoryMb}
                  onChange={(event) => updateSettings({ memoryMb: Number(event.target.value) })}
                />
                <span className="range-value">{formatGb(settings.memoryMb)}</span>
              </div>
            </SettingsField>
            <SettingsField label="Java executable" hint="Leave empty to detect automatically.">
              <TextInput
                mono
                aria-label="Java executable"
                placeholder="Auto-detect"
                value={settings.javaPath}
                onChange={(event) => updateSettings({ javaPath: event.target.value })}
              />
            </SettingsField>
            <SettingsField label="JVM arguments" hint="Extra flags passed to Java.">
              <TextInput
                mono
                aria-label="JVM arguments"
                placeholder="-XX:+UseG1GC"
                value={settings.jvmArgs}
                onChange={(event) => updateSettings({ jvmArgs: event.target.value })}
              />
            </SettingsField>
          </SettingsSection>
          <SettingsSection title="Integrations">
            <SettingsField
              label="CurseForge API key"
              hint={`Needed to browse CurseForge. Get one from ${CURSEFORGE_CONSOLE_HOST}.`}
            >
              <TextInput
                mono
                type="password"
                aria-label="CurseForge API key"
                placeholder="Not set"
                value={settings.curseforgeKey}
                onChange={(event) => updateSettings({ curseforgeKey: event.target.value.trim() })}
              />
            </SettingsField>
          </SettingsSection>
          <SettingsSection title="Launcher">
            <SettingsField label="Close on game start" hint="Frees memory while you play.">
              <Switch
                label="Close on game start"
                checked={settings.closeOnLaunch}
                onChange={(closeOnLaunch) => updateSettings({ closeOnLaunch })}
              />
            </SettingsField>
          </SettingsSection>
        </div>
      </div>
    </>
  );
}

function AccountField() {
  const account = useAccountStore((state) => state.account);
  const setAccount = useAccountStore((state) => state.setAccount);
  const openSignIn = useAccountStore((state) => state.openSignIn);
  if (!account) {
    return (
      <SettingsField
        label="Microsoft account"
        hint="You need a Microsoft account that owns Minecraft: Java Edition to play."
      >
        <Button variant="primary" onClick={openSignIn}>
          Sign in with Microsoft
        </Button>
      </SettingsField>
    );
  }
  const signOut = () =>
    accountApi.logout().then(
      () => setAccount(null),
      () => {},
    );
  return (
    <SettingsField label="Microsoft account" hint="Signed in. Your game profile is used when you play.">
      <div className="account-row">
        <SkinFace url={account.skinUrl} size={28} />
        <span>{account.name}</span>
        <Button size="sm" variant="ghost" onClick={signOut}>
          Sign out
        </Button>
      </div>
    </SettingsField>
  );
}
