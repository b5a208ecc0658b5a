import { describe, expect, it } from 'vitest';
import {
  ACCENT_HUES,
  accentNameKey,
  assignProjectAccents,
  fnv1a,
  hueDistance,
  projectAccent,
  projectAccentStyle,
} from './projectAccent';

it('hashes UTF-16 code units with 32-bit FNV-1a', () => {
  const cases: Array<[string, number]> = [
    ['', 2166136261],
    ['a', 0xe40c292c],
    ['foobar', 0xbf9cf968],
  ];
  for (const [text, want] of cases) expect(fnv1a(text)).toBe(want);
});

it('keys names trimmed and lower-cased, with a default for blank names', () => {
  expect(accentNameKey('  Quorsel ')).toBe('quorsel');
  expect(accentNameKey('   ')).toBe('project');
});

// Names whose hashes land on the same table index, in the order the assignment visits them.
function collidingNames(count: number): string[] {
  const byIndex = new Map<number, string[]>();
  for (let i = 0; ; i += 1) {
    const name = `project ${i}`;
    const index = fnv1a(name) % ACCENT_HUES.length;
    const names = byIndex.get(index) ?? [];
    names.push(name);
    byIndex.set(index, names);
    if (names.length === count) return names.sort((x, y) => x.localeCompare(y));
  }
}

describe('assignProjectAccents', () => {
  it('gives two projects on the same table index different, well spaced hues', () => {
    const [a, b] = collidingNames(2);
    const accents = assignProjectAccents([
      { id: 1, name: a! },
      { id: 2, name: b! },
    ]);
    const hueA = accents.get(1)!.hue;
    const hueB = accents.get(2)!.hue;
    expect(hueA).not.toBe(hueB);
    expect(hueDistance(hueA, hueB)).toBeGreaterThanOrEqual(40);
    expect(hueA).toBe(ACCENT_HUES[fnv1a(accentNameKey(a!)) % ACCENT_HUES.length]);
  });

  it('renaming one project can move the hue of another', () => {
    const [a, b] = collidingNames(2);
    const before = assignProjectAccents([
      { id: 1, name: a! },
      { id: 2, name: b! },
    ]);
    // With the first project renamed so that it sorts after the second, the second gets the first pick.
    const after = assignProjectAccents([
      { id: 1, name: `zz ${a!}` },
      { id: 2, name: b! },
    ]);
    expect(after.get(2)!.hue).not.toBe(before.get(2)!.hue);
  });

  it('keeps every saturation within 68..78 and hands out all table hues before leaving the table', () => {
    const projects = Array.from({ length: 30 }, (_, i) => ({ id: i + 1, name: `p${i}` }));
    const accents = [...assignProjectAccents(projects).values()];
    for (const accent of accents) {
      expect(accent.saturation).toBeGreaterThanOrEqual(68);
      expect(accent.saturation).toBeLessThanOrEqual(78);
    }
    const tableHues = new Set(accents.map((a) => a.hue).filter((hue) => ACCENT_HUES.includes(hue)));
    expect(tableHues.size).toBe(ACCENT_HUES.length);
  });
});

describe('projectAccentStyle', () => {
  it('writes the five style values', () => {
    const project = { id: 1, name: 'quorsel' };
    const accent = projectAccent(project, [project]);
    expect(projectAccentStyle(project, [project])).toEqual({
      hue: `${accent.hue}deg`,
      saturation: `${accent.saturation}%`,
      softSaturation: `${Math.max(48, accent.saturation - 14)}%`,
      light: `hsl(${accent.hue}deg ${accent.saturation}% 34%)`,
      dark: `hsl(${accent.hue}deg ${accent.saturation}% 42%)`,
    });
  });

  it('has no style without a project, and a table hue for a project outside the list', () => {
    expect(projectAccentStyle(null, [])).toBeNull();
    const stray = { id: 9, name: 'stray' };
    const hash = fnv1a('stray');
    expect(projectAccent(stray, [{ id: 1, name: 'other' }])).toEqual({
      hue: ACCENT_HUES[hash % ACCENT_HUES.length],
      saturation: 68 + (hash % 11),
    });
  });
});
