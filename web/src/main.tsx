import { pageFontReady } from "./styles/pageFont";
import "@fontsource-variable/inter";
import "./styles/index.css";
import { StrictMode } from "react";
import { flushSync } from "react-dom";
import { createRoot } from "react-dom/client";
import { App } from "./components/App";

// Rendered at once when the font is ready, not in a later task: nothing else is waiting to run.
void pageFontReady.then(() => {
  const root = createRoot(document.getElementById("root")!);
  flushSync(() =>
    root.render(
      <StrictMode>
        <App />
      </StrictMode>,
    ),
  );
});
