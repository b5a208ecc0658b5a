// An answer told as what changed since the one before it. The unpacking worker keeps the last
// answer it read and compares the next with it; the page, which holds the same answer, rebuilds the
// new one from the patch over its own objects. A write's answer at thousands of tasks is megabytes
// of JSON, and reading it costs the page's thread a tenth of a second or more, where applying a
// patch of one changed task costs it next to nothing; and every unchanged record stays the object
// the views already hold.

export type AnswerPatch =
  | { k: 'same' }
  | { k: 'value'; value: unknown }
  // Each key of the new object, with its patch against the old object's value there.
  | { k: 'fields'; fields: Record<string, AnswerPatch> }
  // A list of records with ids: an old record by its index in the old list, or a new record whole.
  | { k: 'records'; records: Array<number | object> };

// Equality of values as JSON gives them: plain objects, arrays, strings, numbers, booleans, null.
export function sameJson(a: unknown, b: unknown): boolean {
  if (a === b) return true;
  if (typeof a !== 'object' || typeof b !== 'object' || a === null || b === null) return false;
  if (Array.isArray(a)) {
    if (!Array.isArray(b) || a.length !== b.length) return false;
    for (let i = 0; i < a.length; i += 1) if (!sameJson(a[i], b[i])) return false;
    return true;
  }
  if (Array.isArray(b)) return false;
  const left = a as Record<string, unknown>;
  const right = b as Record<string, unknown>;
  // Walked with for…in rather than two key arrays per object: this runs for every field of
  // every task on each snapshot read.
  let count = 0;
  for (const key in left) {
    if (!Object.prototype.hasOwnProperty.call(left, key)) continue;
    count += 1;
    if (!Object.prototype.hasOwnProperty.call(right, key) || !sameJson(left[key], right[key])) return false;
  }
  for (const key in right) {
    if (Object.prototype.hasOwnProperty.call(right, key)) count -= 1;
  }
  return count === 0;
}

const SAME: AnswerPatch = { k: 'same' };

function isPlainObject(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

type IdRecord = { id: number };

function isRecordList(value: unknown): value is IdRecord[] {
  if (!Array.isArray(value) || value.length === 0) return false;
  for (const entry of value) if (!isPlainObject(entry) || typeof entry['id'] !== 'number') return false;
  return true;
}

interface Diffed {
  patch: AnswerPatch;
  // Some part of the old answer is kept: without that a patch is only a slower way to send it.
  reuses: boolean;
}

// For each fresh record, the position in `kept` of the record of its id when the two are equal, else
// -1. Records mostly stay where they were (and an optimistic change holds the kept objects
// themselves), so each is first compared with the kept one at its place; the map by id is built
// only for a record that moved.
export function equalRecordPositions(kept: readonly IdRecord[], fresh: readonly IdRecord[]): number[] {
  let byId: Map<number, number> | null = null;
  return fresh.map((record, index) => {
    let at = index;
    if (kept[index]?.id !== record.id) {
      byId ??= new Map(kept.map((entry, position) => [entry.id, position]));
      at = byId.get(record.id) ?? -1;
    }
    return at >= 0 && sameJson(kept[at], record) ? at : -1;
  });
}

function diffRecords(old: IdRecord[], fresh: IdRecord[]): Diffed {
  const positions = equalRecordPositions(old, fresh);
  let same = old.length === fresh.length;
  let reuses = false;
  const records = fresh.map((record, index): number | object => {
    const at = positions[index]!;
    if (at !== index) same = false;
    if (at < 0) return record;
    reuses = true;
    return at;
  });
  return same ? { patch: SAME, reuses: true } : { patch: { k: 'records', records }, reuses };
}

function diff(old: unknown, fresh: unknown): Diffed {
  if (isRecordList(old) && isRecordList(fresh)) return diffRecords(old, fresh);
  if (isPlainObject(old) && isPlainObject(fresh)) {
    const fields: Record<string, AnswerPatch> = {};
    let same = true;
    let reuses = false;
    let freshKeys = 0;
    for (const key in fresh) {
      if (!Object.prototype.hasOwnProperty.call(fresh, key)) continue;
      freshKeys += 1;
      const inOld = Object.prototype.hasOwnProperty.call(old, key);
      const part = inOld ? diff(old[key], fresh[key]) : { patch: { k: 'value', value: fresh[key] } as AnswerPatch, reuses: false };
      fields[key] = part.patch;
      if (part.patch.k !== 'same') same = false;
      if (part.reuses) reuses = true;
    }
    let oldKeys = 0;
    for (const key in old) if (Object.prototype.hasOwnProperty.call(old, key)) oldKeys += 1;
    if (same && oldKeys === freshKeys) return { patch: SAME, reuses: true };
    return { patch: { k: 'fields', fields }, reuses };
  }
  return sameJson(old, fresh) ? { patch: SAME, reuses: true } : { patch: { k: 'value', value: fresh }, reuses: false };
}

// The patch that rebuilds `fresh` from `old`; null when it would keep nothing of `old`.
export function patchAgainst(old: unknown, fresh: unknown): AnswerPatch | null {
  const { patch, reuses } = diff(old, fresh);
  return reuses ? patch : null;
}

// The new answer, built over `old`: what the patch keeps is `old`'s own objects.
export function applyPatch(old: unknown, patch: AnswerPatch): unknown {
  switch (patch.k) {
    case 'same':
      return old;
    case 'value':
      return patch.value;
    case 'records': {
      const list = old as unknown[];
      return patch.records.map((entry) => (typeof entry === 'number' ? list[entry] : entry));
    }
    case 'fields': {
      const base = old as Record<string, unknown>;
      const out: Record<string, unknown> = {};
      for (const key in patch.fields) out[key] = applyPatch(base[key], patch.fields[key]!);
      return out;
    }
  }
}
