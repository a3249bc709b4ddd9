import { create } from "zustand";
import type { Account, SignInState } from "./types";

interface AccountState {
  account: Account | null;
  signInOpen: boolean;
  /** The sign-in under way on the host, as it last said. */
  signIn: SignInState | null;
  setAccount(account: Account | null): void;
  openSignIn(): void;
  closeSignIn(): void;
  setSignIn(signIn: SignInState | null): void;
}

export const useAccountStore = create<AccountState>()((set) => ({
  account: null,
  signInOpen: false,
  signIn: null,
  setAccount: (account) => set({ account }),
  openSignIn: () => set({ signInOpen: true }),
  closeSignIn: () => set({ signInOpen: false }),
  setSignIn: (signIn) => set({ signIn }),
}));
