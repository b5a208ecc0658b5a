// Code loaded on demand and read without suspending. A view that suspends for its code is shown,
// once the code is in, only a while after its fallback appeared (React spares a flicker so), which
// keeps a loaded task detail off the screen for a few hundred milliseconds. A view that asks for its
// code shows its own placeholder instead and renders as soon as the code is in.

import { useEffect, useState } from 'react';

export interface OnDemand<T> {
  // The loaded module, or null before it arrived.
  current(): T | null;
  // Starts loading once; after a failure the next call tries again.
  load(): Promise<T>;
}

export function onDemand<T>(importer: () => Promise<T>): OnDemand<T> {
  let loaded: T | null = null;
  let pending: Promise<T> | null = null;
  return {
    current: () => loaded,
    load: () =>
      (pending ??= importer().then(
        (module) => (loaded = module),
        (failure: unknown) => {
          pending = null;
          throw failure;
        },
      )),
  };
}

// The module while `wanted`, or null until it is in. A failed load is thrown while rendering, as a
// lazy component's would be.
export function useOnDemand<T>(code: OnDemand<T>, wanted: boolean): T | null {
  const [, arrived] = useState(0);
  const [failure, setFailure] = useState<{ error: unknown } | null>(null);
  const module = code.current();
  useEffect(() => {
    if (!wanted || module !== null) return;
    let live = true;
    code.load().then(
      () => live && arrived((count) => count + 1),
      (error: unknown) => live && setFailure({ error }),
    );
    return () => {
      live = false;
    };
  }, [code, wanted, module]);
  if (failure) throw failure.error;
  return module;
}
