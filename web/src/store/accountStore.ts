import { create } from "zustand";
import type { Account, SignInState } from "./types";

interface AccountState {
  account: Account | null;
  signInOpen: boolean;
  /** The sign-in under way on the host, as it last said. */
  signIn: SignInState | null;
  /** Whether the host has sent the account as an event: from then on its events say it, and an
   * answer to a question asked before one of them is older than what they said. */
  accountHeard: boolean;
  setAccount(account: Account | null): void;
  hearAccount(account: Account | null): void;
  openSignIn(): void;
  closeSignIn(): void;
  setSignIn(signIn: SignInState | null): void;
}

export const useAccountStore = create<AccountState>()((set) => ({
  account: null,
  signInOpen: false,
  signIn: null,
  accountHeard: false,
  setAccount: (account) => set({ account }),
  hearAccount: (account) => set({ account, accountHeard: true }),
  openSignIn: () => set({ signInOpen: true }),
  closeSignIn: () => set({ signInOpen: false }),
  setSignIn: (signIn) => set({ signIn }),
}));
