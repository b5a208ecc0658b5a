// The theme preference of the settings and the theme it resolves to.

import { useEffect, useState } from 'react';

export type ResolvedTheme = 'light' | 'dark';

export function resolveTheme(preference: string, systemPrefersDark: boolean): ResolvedTheme {
  if (preference === 'system') return systemPrefersDark ? 'dark' : 'light';
  return preference === 'dark' ? 'dark' : 'light';
}

const DARK_QUERY = '(prefers-color-scheme: dark)';

// Follows the operating system's colour scheme live.
export function useSystemPrefersDark(): boolean {
  const [dark, setDark] = useState(() => globalThis.matchMedia?.(DARK_QUERY).matches ?? false);
  useEffect(() => {
    const media = globalThis.matchMedia?.(DARK_QUERY);
    if (!media) return;
    const changed = () => setDark(media.matches);
    media.addEventListener('change', changed);
    return () => media.removeEventListener('change', changed);
  }, []);
  return dark;
}

export function useResolvedTheme(preference: string): ResolvedTheme {
  return resolveTheme(preference, useSystemPrefersDark());
}
