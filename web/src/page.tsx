// The page's whole tree: rendered into index.html when the page is built, and hydrated by main.tsx.
import { StrictMode } from "react";
import { App } from "./components/App";

export const page = (
  <StrictMode>
    <App />
  </StrictMode>
);
