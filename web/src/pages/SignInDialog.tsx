import { Check, Copy, ExternalLink } from "lucide-react";
import { useCallback, useEffect, useRef, useState } from "react";
import { accountApi } from "../api/accountApi";
import { openUrl } from "../api/systemApi";
import { errorText } from "../bridge/invoke";
import { Button, IconButton, TextInput } from "../components/controls";
import { Dialog } from "../components/Dialog";
import { useAccountStore } from "../store/accountStore";
import { useAppStore } from "../store/appStore";
import type { DeviceCodeInfo } from "../store/types";
import { APP_REVIEW_LINK, AZURE_APP_REGISTRATIONS_URL } from "./externalLinks";
import { ErrorNotice } from "./ErrorNotice";
import { useCopied } from "./useCopied";
import "./signin.css";

export function SignInDialog() {
  const closeSignIn = useAccountStore((state) => state.closeSignIn);
  const setAccount = useAccountStore((state) => state.setAccount);
  const hostSignIn = useAccountStore((state) => state.signIn);
  const clientId = useAppStore((state) => state.settings.azureClientId);
  const updateSettings = useAppStore((state) => state.updateSettings);
  const [field, setField] = useState(clientId);
  const [info, setInfo] = useState<DeviceCodeInfo | null>(null);
  const [error, setError] = useState<string | null>(null);
  // A page loaded afresh finds the host still signing in (or failed): the dialog shows that sign-in
  // as the host tells it, and starts none of its own until the user asks for another.
  const [resumed, setResumed] = useState(() => useAccountStore.getState().signIn !== null);
  const resumedAtOpen = useRef(resumed);
  // Each flow gets a number; answers of a flow that is no longer the latest are dropped.
  const flow = useRef(0);

  const runFlow = useCallback(
    async (id: string) => {
      const token = ++flow.current;
      const current = () => flow.current === token;
      setResumed(false);
      setError(null);
      setInfo(null);
      try {
        const answer = await accountApi.start(id);
        if (!current()) return;
        setInfo(answer);
        const account = await accountApi.finish(id, answer);
        if (!current()) return;
        setAccount(account);
        closeSignIn();
      } catch (failure) {
        if (current()) setError(errorText(failure));
      }
    },
    [setAccount, closeSignIn],
  );

  const opened = useRef(false);
  useEffect(() => {
    // A changed client ID ends whatever the host still polls for the old one.
    if (opened.current) {
      flow.current += 1;
      setResumed(false);
      void accountApi.cancel();
    }
    const first = !opened.current;
    opened.current = true;
    if (clientId && !(first && resumedAtOpen.current)) void runFlow(clientId);
  }, [clientId, runFlow]);

  useEffect(
    () => () => {
      flow.current += 1;
      void accountApi.cancel();
    },
    [],
  );

  // A resumed sign-in whose page died before it asked the host to wait for the approval: this page
  // asks, once per code. The host says how it ends (the account comes as its own event).
  const waitAskedFor = useRef<string | null>(null);
  useEffect(() => {
    const code = hostSignIn?.code;
    if (!resumed || !hostSignIn || !code || hostSignIn.polling || hostSignIn.error !== null) return;
    if (waitAskedFor.current === code.deviceCode) return;
    waitAskedFor.current = code.deviceCode;
    void accountApi.finish(hostSignIn.clientId, code).catch(() => {});
  }, [resumed, hostSignIn]);

  // The resumed sign-in ended on the host: signed in (the account comes as its own event) or cancelled.
  useEffect(() => {
    if (resumed && hostSignIn === null) closeSignIn();
  }, [resumed, hostSignIn, closeSignIn]);

  const shownInfo = resumed ? (hostSignIn?.code ?? null) : info;
  const shownError = resumed ? (hostSignIn?.error ?? null) : error;
  return (
    <Dialog title="Sign in with Microsoft" titleId="signin-title" onClose={closeSignIn}>
      {clientId || resumed ? (
        <div className="dialog-body signin-body">
          {shownError !== null ? (
            <>
              <ErrorNotice text={shownError} />
              <div className="signin-actions">
                <Button
                  variant="ghost"
                  onClick={() => {
                    setResumed(false);
                    updateSettings({ azureClientId: "" });
                  }}
                >
                  Change client ID
                </Button>
                <Button variant="primary" onClick={() => void runFlow(clientId || (hostSignIn?.clientId ?? ""))}>
                  Try again
                </Button>
              </div>
            </>
          ) : shownInfo !== null ? (
            <DeviceCode info={shownInfo} />
          ) : (
            <p className="dialog-text">Contacting Microsoft...</p>
          )}
        </div>
      ) : (
        <ClientIdForm value={field} onChange={setField} onSubmit={(id) => updateSettings({ azureClientId: id })} />
      )}
    </Dialog>
  );
}

function DeviceCode({ info }: { info: DeviceCodeInfo }) {
  const [copied, markCopied] = useCopied();
  const copy = () => navigator.clipboard.writeText(info.userCode).then(markCopied, () => {});
  return (
    <>
      <p className="dialog-text">A browser window opened. Enter this code there and sign in:</p>
      <div className="code-box">
        <span className="user-code">{info.userCode}</span>
        <IconButton aria-label="Copy code" onClick={() => void copy()}>
          {copied ? <Check size={15} /> : <Copy size={15} />}
        </IconButton>
      </div>
      <Button onClick={() => void openUrl(info.verificationUri)}>
        <ExternalLink size={14} />
        Open {info.verificationUri.replace(/^https:\/\//, "")}
      </Button>
      <p className="dialog-hint">Waiting for you to finish signing in...</p>
    </>
  );
}

interface ClientIdFormProps {
  value: string;
  onChange(value: string): void;
  onSubmit(clientId: string): void;
}

function ClientIdForm({ value, onChange, onSubmit }: ClientIdFormProps) {
  const trimmed = value.trim();
  return (
    <form
      className="dialog-body signin-body"
      onSubmit={(event) => {
        event.preventDefault();
        if (trimmed) onSubmit(trimmed);
      }}
    >
      <p className="dialog-text">
        To sign in, Korvanta needs your own Azure app ID that Microsoft has approved for Minecraft. You only do this
        once.
      </p>
      <ol className="signin-steps">
        <li>
          Open{" "}
          <button type="button" className="link" onClick={() => void openUrl(AZURE_APP_REGISTRATIONS_URL)}>
            Azure App registrations
          </button>{" "}
          and create a new app for <b>personal Microsoft accounts only</b>.
        </li>
        <li>
          Under <b>Authentication</b>, turn on <b>Allow public client flows</b>.
        </li>
        <li>
          Request Minecraft access for the app at{" "}
          <button type="button" className="link" onClick={() => void openUrl("https://" + APP_REVIEW_LINK)}>
            {APP_REVIEW_LINK}
          </button>
          . Approval can take a few days.
        </li>
        <li>Paste the Application (client) ID below.</li>
      </ol>
      <TextInput
        mono
        autoFocus
        aria-label="Application (client) ID"
        placeholder="00000000-0000-0000-0000-000000000000"
        value={value}
        onChange={(event) => onChange(event.target.value)}
      />
      <div className="signin-actions">
        <Button variant="primary" type="submit" disabled={!trimmed}>
          Continue
        </Button>
      </div>
    </form>
  );
}
