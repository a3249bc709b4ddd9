// Dialogs the shell opens over any screen; none is open at the first paint.
import { deferred } from "./deferred";

export const NewInstanceDialog = deferred(() => import("./NewInstanceDialog").then((m) => m.NewInstanceDialog));
export const SignInDialog = deferred(() => import("./SignInDialog").then((m) => m.SignInDialog));
