import { useState } from "react";
import { accountApi } from "../api/accountApi";
import { errorText } from "../bridge/invoke";
import { Button, Range, SettingsField, SettingsSection, Switch, TextInput } from "../components/controls";
import { SkinFace } from "../components/SkinFace";
import { useAccountStore } from "../store/accountStore";
import { useAppStore } from "../store/appStore";
import { CURSEFORGE_CONSOLE_HOST } from "./externalLinks";
import { formatGb } from "./instanceText";
import { Notice } from "./Notice";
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
            <TextSetting
              label="Azure client ID"
              hint="Your Azure app ID approved for Minecraft. Needed for Microsoft sign-in."
              placeholder="Not set"
              value={settings.azureClientId}
              onChange={(text) => updateSettings({ azureClientId: text.trim() })}
            />
          </SettingsSection>
          <SettingsSection title="Java">
            <SettingsField label="Maximum memory" hint="How much RAM the game can use.">
              <Range
                label="Maximum memory"
                min={1024}
                max={16384}
                step={512}
                value={settings.memoryMb}
                valueText={formatGb(settings.memoryMb)}
                onChange={(memoryMb) => updateSettings({ memoryMb })}
              />
            </SettingsField>
            <TextSetting
              label="Java executable"
              hint="Leave empty to detect automatically."
              placeholder="Auto-detect"
              value={settings.javaPath}
              onChange={(javaPath) => updateSettings({ javaPath })}
            />
            <TextSetting
              label="JVM arguments"
              hint="Extra flags passed to Java."
              placeholder="-XX:+UseG1GC"
              value={settings.jvmArgs}
              onChange={(jvmArgs) => updateSettings({ jvmArgs })}
            />
          </SettingsSection>
          <SettingsSection title="Integrations">
            <TextSetting
              label="CurseForge API key"
              hint={`Needed to browse CurseForge. Get one from ${CURSEFORGE_CONSOLE_HOST}.`}
              secret
              placeholder="Not set"
              value={settings.curseforgeKey}
              onChange={(text) => updateSettings({ curseforgeKey: text.trim() })}
            />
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

interface TextSettingProps {
  label: string;
  hint: string;
  placeholder: string;
  value: string;
  /** Typing is hidden, as in a password field. */
  secret?: boolean;
  onChange(text: string): void;
}

/** A setting typed as text, saved as it is typed. */
function TextSetting({ label, hint, placeholder, value, secret = false, onChange }: TextSettingProps) {
  return (
    <SettingsField label={label} hint={hint}>
      <TextInput
        mono
        type={secret ? "password" : undefined}
        aria-label={label}
        placeholder={placeholder}
        value={value}
        onChange={(event) => onChange(event.target.value)}
      />
    </SettingsField>
  );
}

function AccountField() {
  const account = useAccountStore((state) => state.account);
  const setAccount = useAccountStore((state) => state.setAccount);
  const openSignIn = useAccountStore((state) => state.openSignIn);
  // What the last sign-out said stayed behind; kept while the field turns to the signed-out form.
  const [leftBehind, setLeftBehind] = useState<string | null>(null);
  const [signingOut, setSigningOut] = useState(false);
  // Why the last sign-out did not happen (another copy kept the sign-in busy); the account stays.
  const [notSignedOut, setNotSignedOut] = useState<string | null>(null);
  if (!account) {
    return (
      <SettingsField
        label="Microsoft account"
        hint="You need a Microsoft account that owns Minecraft: Java Edition to play."
      >
        <div className="account-signed-out">
          {leftBehind && <Notice error>{leftBehind}</Notice>}
          <Button variant="primary" onClick={openSignIn}>
            Sign in with Microsoft
          </Button>
        </div>
      </SettingsField>
    );
  }
  const signOut = () => {
    setSigningOut(true);
    setNotSignedOut(null);
    accountApi.logout().then(
      (text) => {
        setLeftBehind(text);
        setAccount(null);
      },
      (failure) => setNotSignedOut(errorText(failure)),
    ).finally(() => setSigningOut(false));
  };
  return (
    <SettingsField label="Microsoft account" hint="Signed in. Your game profile is used when you play.">
      <div className="account-signed-in">
        {notSignedOut && <Notice error>{notSignedOut}</Notice>}
        <div className="account-row">
          <SkinFace url={account.skinUrl} size={28} />
          <span>{account.name}</span>
          {/* The keyring may ask to be unlocked first: one press is one sign-out. */}
          <Button size="sm" variant="ghost" destructive onClick={signOut} pending={signingOut}>
            {signingOut ? "Signing out…" : "Sign out"}
          </Button>
        </div>
      </div>
    </SettingsField>
  );
}
