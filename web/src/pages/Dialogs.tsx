export { NewInstanceDialog } from "./NewInstanceDialog";
export { SignInDialog } from "./SignInDialog";
