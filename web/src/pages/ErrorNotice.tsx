import { TriangleAlert } from "lucide-react";

export function ErrorNotice({ text }: { text: string }) {
  return (
    <div className="notice error" role="alert">
      <TriangleAlert size={16} />
      <span>{text}</span>
    </div>
  );
}
