import { Boxes } from "lucide-react";
import { Button, EmptyState } from "../components/controls";

/** What the instance screens show while there is no instance to show. */
export function NoInstance({ title, onNewInstance }: { title: string; onNewInstance(): void }) {
  return (
    <EmptyState
      bare
      icon={<Boxes size={28} strokeWidth={1.5} />}
      title={title}
      text="Create an instance to start playing."
      action={
        <Button variant="primary" onClick={onNewInstance}>
          Create instance
        </Button>
      }
    />
  );
}
