// Values built on first use instead of when their module loads. The page's first screen waits for
// every module to load, and some values cost far more than they seem: the first number or date
// format loads the locale's data, several milliseconds that no screen but Browse or an instance's
// details needs.
export function onFirstUse<T>(make: () => T): () => T {
  let made: T | undefined;
  return () => (made ??= make());
}
