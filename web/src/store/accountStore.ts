import { create } from "zustand";
import type { Account } from "./types";

interface AccountState {
  account: Account | null;
  signInOpen: boolean;
  setAccount(account: Account | null): void;
  openSignIn(): void;
  closeSignIn(): void;
}

export const useAccountStore = create<AccountState>()((set) => ({
  account: null,
  signInOpen: false,
  setAccount: (account) => set({ account }),
  openSignIn: () => set({ signInOpen: true }),
  closeSignIn: () => set({ signInOpen: false }),
}));
