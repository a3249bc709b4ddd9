// Dialogs whose content comes in later steps; the frame, its closing and its labels are real.
import { Button } from "../components/controls";
import { Dialog } from "../components/Dialog";
import { useAccountStore } from "../store/accountStore";

const NOT_YET = "This dialog is not available in this build yet.";

export function NewInstanceDialog({ onClose }: { onClose(): void }) {
  return (
    <Dialog title="New instance" titleId="new-instance-title" onClose={onClose}>
      <div className="dialog-body">
        <p className="dialog-text">{NOT_YET}</p>
      </div>
      <div className="dialog-footer">
        <Button variant="ghost" onClick={onClose}>
          Cancel
        </Button>
      </div>
    </Dialog>
  );
}

export function SignInDialog() {
  const closeSignIn = useAccountStore((state) => state.closeSignIn);
  return (
    <Dialog title="Sign in with Microsoft" titleId="signin-title" onClose={closeSignIn}>
      <div className="dialog-body">
        <p className="dialog-text">{NOT_YET}</p>
      </div>
    </Dialog>
  );
}
