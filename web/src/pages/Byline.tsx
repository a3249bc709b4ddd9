import { classNames } from "../components/classNames";

/**
 * "by" and an author as a service names them. The name takes its direction from its own letters,
 * so a long right-to-left name is cut at its end, never at its start.
 */
export function Byline({ className, name }: { className: string; name: string }) {
  return (
    <span className={classNames("byline", className)} title={`by ${name}`}>
      by{" "}
      <span className="byline-name" dir="auto">
        {name}
      </span>
    </span>
  );
}
