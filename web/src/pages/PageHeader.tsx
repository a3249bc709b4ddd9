import type { ReactNode } from "react";

interface PageHeaderProps {
  icon?: ReactNode;
  title: string;
  /** The facts under the title, one element each; the styles put dots between them. */
  meta: ReactNode;
  actions?: ReactNode;
}

export function PageHeader({ icon, title, meta, actions }: PageHeaderProps) {
  return (
    <header className="page-header">
      {icon}
      <div className="page-title">
        <h1 dir="auto">{title}</h1>
        <div className="meta-row">{meta}</div>
      </div>
      {actions !== undefined && <div className="page-header-actions">{actions}</div>}
    </header>
  );
}
