import { pageFontReady } from "./styles/pageFont";
import "@fontsource-variable/inter";
import "./styles/index.css";
// The style sheets of the screens fetched after the first paint, in the order they always had, so
// that the page's one style sheet stays as it was.
import "./pages/home.css";
import "./pages/content.css";
import "./pages/browse.css";
import "./pages/servers/servers.css";
import "./pages/signin.css";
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
