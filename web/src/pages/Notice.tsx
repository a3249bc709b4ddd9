import { TriangleAlert } from "lucide-react";
import type { ReactNode } from "react";
import { classNames } from "../components/classNames";

export function Notice({ error = false, icon, children }: { error?: boolean; icon?: ReactNode; children: ReactNode }) {
  return (
    <div className={classNames("notice", error && "error")} role={error ? "alert" : undefined}>
      {icon ?? <TriangleAlert size={14} />}
      {children}
    </div>
  );
}
