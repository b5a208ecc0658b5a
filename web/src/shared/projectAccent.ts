// Each project's accent colour, derived from its name and spread over the colour wheel so that the
// projects of one workspace stay apart from each other.

export const ACCENT_HUES: readonly number[] = [
  210, 348, 126, 264, 42, 180, 318, 96, 234, 12, 150, 288, 66, 204, 342, 120, 252, 30,
];
const MIN_HUE_DISTANCE = 40;
const PROBE_STEP = 5;

export interface AccentProject {
  id: number;
  name: string;
}

export interface ProjectAccent {
  hue: number;
  saturation: number;
}

export interface ProjectAccentStyle {
  hue: string;
  saturation: string;
  softSaturation: string;
  light: string;
  dark: string;
}

export function accentNameKey(name: string): string {
  return name.trim().toLocaleLowerCase() || 'project';
}

// 32-bit FNV-1a over UTF-16 code units.
export function fnv1a(text: string): number {
  let hash = 2166136261;
  for (let i = 0; i < text.length; i += 1) {
    hash ^= text.charCodeAt(i);
    hash = Math.imul(hash, 16777619) >>> 0;
  }
  return hash >>> 0;
}

export function hueDistance(a: number, b: number): number {
  const d = Math.abs(a - b) % 360;
  return Math.min(d, 360 - d);
}

function saturationOf(hash: number): number {
  return 68 + (hash % 11);
}

function farEnough(hue: number, assigned: readonly number[]): boolean {
  return assigned.every((other) => hueDistance(hue, other) >= MIN_HUE_DISTANCE);
}

function pickHue(hash: number, taken: Set<number>, assigned: readonly number[]): { hue: number; index: number | null } {
  const r = hash % ACCENT_HUES.length;
  const probes = Array.from({ length: ACCENT_HUES.length }, (_, k) => (r + k * PROBE_STEP) % ACCENT_HUES.length);
  const free = probes.filter((index) => !taken.has(index));
  const spaced = free.find((index) => farEnough(ACCENT_HUES[index]!, assigned));
  if (spaced !== undefined) return { hue: ACCENT_HUES[spaced]!, index: spaced };
  if (free.length > 0) return { hue: ACCENT_HUES[free[0]!]!, index: free[0]! };

  // Every table hue is in use: look around the wheel for the hue furthest from all others.
  let best = hash % 360;
  let bestDistance = -1;
  for (let i = 0; i < 360; i += 1) {
    const hue = (hash + i * 137) % 360;
    const nearest = assigned.reduce((min, other) => Math.min(min, hueDistance(hue, other)), 360);
    if (nearest >= MIN_HUE_DISTANCE) return { hue, index: null };
    if (nearest > bestDistance) {
      best = hue;
      bestDistance = nearest;
    }
  }
  return { hue: best, index: null };
}

export function assignProjectAccents(projects: readonly AccentProject[]): Map<number, ProjectAccent> {
  const ordered = projects
    .map((project) => ({ project, key: accentNameKey(project.name) }))
    .sort((a, b) => a.key.localeCompare(b.key) || a.project.id - b.project.id);
  const taken = new Set<number>();
  const assigned: number[] = [];
  const result = new Map<number, ProjectAccent>();
  for (const { project, key } of ordered) {
    if (result.has(project.id)) continue;
    const hash = fnv1a(key);
    const { hue, index } = pickHue(hash, taken, assigned);
    if (index !== null) taken.add(index);
    assigned.push(hue);
    result.set(project.id, { hue, saturation: saturationOf(hash) });
  }
  return result;
}

const memo = new WeakMap<readonly AccentProject[], Map<number, ProjectAccent>>();

function accentsOf(projects: readonly AccentProject[]): Map<number, ProjectAccent> {
  let accents = memo.get(projects);
  if (!accents) {
    accents = assignProjectAccents(projects);
    memo.set(projects, accents);
  }
  return accents;
}

export function projectAccent(project: AccentProject, allProjects: readonly AccentProject[]): ProjectAccent {
  const known = accentsOf(allProjects).get(project.id);
  if (known) return known;
  const hash = fnv1a(accentNameKey(project.name));
  return { hue: ACCENT_HUES[hash % ACCENT_HUES.length]!, saturation: saturationOf(hash) };
}

export function accentStyle(accent: ProjectAccent): ProjectAccentStyle {
  const { hue, saturation } = accent;
  return {
    hue: `${hue}deg`,
    saturation: `${saturation}%`,
    softSaturation: `${Math.max(48, saturation - 14)}%`,
    light: `hsl(${hue}deg ${saturation}% 34%)`,
    dark: `hsl(${hue}deg ${saturation}% 42%)`,
  };
}

export function projectAccentStyle(
  project: AccentProject | null | undefined,
  allProjects: readonly AccentProject[],
): ProjectAccentStyle | null {
  return project ? accentStyle(projectAccent(project, allProjects)) : null;
}
