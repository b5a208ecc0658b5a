import { describe, expect, it } from 'vitest';
import { ARTIFACTS_TAB, cycledTab, nextKeepAlive, PENDING_TAB, resumeButtons, settledSelection, tabSwitchStep } from './panelState';

const t = (ptyId: number, kind = 'terminal') => ({ ptyId, kind });

describe('settledSelection', () => {
  const terminals = [t(12, 'codex'), t(13)];
  const cases: Array<[string | undefined, boolean, string]> = [
    [undefined, false, 'codex-12'],
    [ARTIFACTS_TAB, false, ARTIFACTS_TAB],
    ['terminal-13', false, 'terminal-13'],
    ['terminal-99', false, 'codex-12'],
    [PENDING_TAB, true, PENDING_TAB],
    [PENDING_TAB, false, 'codex-12'],
  ];
  for (const [current, starting, want] of cases) {
    it(`${current} (starting ${starting}) → ${want}`, () => expect(settledSelection(current, terminals, starting)).toBe(want));
  }
  it('no terminals falls back to Artifacts', () => expect(settledSelection('terminal-1', [], false)).toBe(ARTIFACTS_TAB));
});

describe('nextKeepAlive', () => {
  const all = [t(1), t(2), t(3), t(4)];
  it('keeps the last three selected, the newest last', () => {
    let keep: string[] = [];
    for (const key of ['terminal-1', 'terminal-2', 'terminal-3', 'terminal-4']) keep = nextKeepAlive(keep, key, all);
    expect(keep).toEqual(['terminal-2', 'terminal-3', 'terminal-4']);
    expect(nextKeepAlive(keep, 'terminal-2', all)).toEqual(['terminal-3', 'terminal-4', 'terminal-2']);
  });
  it('drops closed terminals and ignores non-terminal tabs', () => {
    expect(nextKeepAlive(['terminal-1', 'terminal-2'], ARTIFACTS_TAB, [t(2)])).toEqual(['terminal-2']);
  });
});

describe('cycledTab', () => {
  const order = [ARTIFACTS_TAB, 'terminal-1', 'terminal-2'];
  const cases: Array<[string, 1 | -1, string | null]> = [
    [ARTIFACTS_TAB, 1, 'terminal-1'],
    ['terminal-2', 1, ARTIFACTS_TAB],
    [ARTIFACTS_TAB, -1, 'terminal-2'],
    [PENDING_TAB, 1, 'terminal-1'],
  ];
  for (const [from, step, want] of cases) it(`${from} ${step}`, () => expect(cycledTab(order, from, step)).toBe(want));
  it('a single tab does not cycle', () => expect(cycledTab([ARTIFACTS_TAB], ARTIFACTS_TAB, 1)).toBeNull());

  it('keys', () => {
    const key = (k: string, mods: Partial<{ ctrlKey: boolean; metaKey: boolean; altKey: boolean; shiftKey: boolean }>) =>
      tabSwitchStep({ key: k, ctrlKey: false, metaKey: false, altKey: false, shiftKey: false, ...mods });
    expect(key('Tab', { ctrlKey: true })).toBe(1);
    expect(key('Tab', { metaKey: true, shiftKey: true })).toBe(-1);
    expect(key('PageUp', { ctrlKey: true })).toBe(-1);
    expect(key('PageDown', { ctrlKey: true, altKey: true })).toBeNull();
    expect(key('Tab', {})).toBeNull();
  });
});

describe('resumeButtons', () => {
  const sessions = { codexSessionId: 'c-1', claudeSessionId: null, ompSessionId: 'o-1' };
  it('hides a resume while a terminal of its kind runs', () => {
    expect(resumeButtons(sessions, []).map((button) => button.label)).toEqual(['Resume Codex', 'Resume OMP']);
    expect(resumeButtons(sessions, [{ kind: 'codex', state: 'running' }]).map((button) => button.label)).toEqual(['Resume OMP']);
    expect(resumeButtons(sessions, [{ kind: 'codex', state: 'exited' }]).map((button) => button.label)).toEqual(['Resume Codex', 'Resume OMP']);
  });
});
