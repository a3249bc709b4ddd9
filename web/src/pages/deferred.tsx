import { useEffect, useState, type ComponentType } from "react";

/**
 * A screen whose code is fetched apart from the first screen's, so that the first paint does not
 * wait for it to be parsed. `preload` fetches it ahead of need; until it has arrived the screen
 * renders nothing and shows itself as soon as it does.
 */
export function deferred<P extends object>(load: () => Promise<ComponentType<P>>) {
  let Loaded: ComponentType<P> | null = null;
  let loading: Promise<void> | null = null;
  const preload = () =>
    (loading ??= load().then(
      (component) => {
        Loaded = component;
      },
      () => {
        loading = null; // tried again when the screen is next shown
      },
    ));

  function Deferred(props: P) {
    const [, setArrived] = useState(Loaded !== null);
    useEffect(() => {
      if (!Loaded) void preload().then(() => setArrived(Loaded !== null));
    }, []);
    return Loaded ? <Loaded {...props} /> : null;
  }
  return Object.assign(Deferred, { preload });
}
