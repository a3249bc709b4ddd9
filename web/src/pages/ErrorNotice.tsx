import { TriangleAlert } from "lucide-react";
import { Notice } from "./Notice";

export function ErrorNotice({ text }: { text: string }) {
  return (
    <Notice error icon={<TriangleAlert size={16} />}>
      <span>{text}</span>
    </Notice>
  );
}
