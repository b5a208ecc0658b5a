// A snapshot keeps every unchanged record as the object the page already holds and brings a new
// object for each changed one, so after a change (an optimistic state, a write's answer) each list
// stage sees its previous input with a few records swapped in place. A stage whose rule says such a
// swap moves nothing in its output (the record is still in or out, its sort place is the same, its
// tree place is the same) patches its previous output instead of going through every task again.

export interface Swap<T> {
  // The place in the stage's input.
  index: number;
  before: T;
  after: T;
}

// Past this many, going through the whole list again costs about what patching does.
export const MAX_SWAPS = 64;
// The lists find their records' places when the page is idle (or after this long at most), so a
// change soon after a full run patches at once.
export const PLACES_WARMUP_MS = 1000;

// The records of `after` that took the place of a record with the same id in `before`, or null
// when anything else differs (length, order, which tasks), or too many changed.
export function swapsBetween<T extends { id: number }>(before: readonly T[], after: readonly T[]): Swap<T>[] | null {
  if (before.length !== after.length) return null;
  const swaps: Swap<T>[] = [];
  for (let index = 0; index < after.length; index += 1) {
    const old = before[index]!;
    const next = after[index]!;
    if (old === next) continue;
    if (old.id !== next.id || swaps.length === MAX_SWAPS) return null;
    swaps.push({ index, before: old, after: next });
  }
  return swaps;
}

// A stage's output with the place of each record in it, found when first asked for; a patched
// list takes the places over, as patching moves nothing.
export class PlacedList<T extends { id: number }> {
  private places: Map<number, number> | null;

  constructor(
    readonly items: readonly T[],
    places: Map<number, number> | null = null,
  ) {
    this.places = places;
  }

  placeOf(id: number): number | undefined {
    return this.placeMap().get(id);
  }

  // Finds every record's place now: at thousands of tasks that takes a good part of a frame, which
  // the first change after a full run would otherwise pay for.
  findPlaces(): void {
    this.placeMap();
  }

  private placeMap(): Map<number, number> {
    if (this.places === null) {
      this.places = new Map();
      this.items.forEach((item, index) => this.places!.set(item.id, index));
    }
    return this.places;
  }

  // Each swap's `after` in the place of its `before`; swaps of records not in the list leave it as is.
  swapped(swaps: readonly Swap<T>[]): PlacedList<T> {
    let items: T[] | null = null;
    for (const swap of swaps) {
      const at = this.placeOf(swap.before.id);
      if (at === undefined) continue;
      items ??= this.items.slice();
      items[at] = swap.after;
    }
    return items === null ? this : new PlacedList(items, this.places);
  }
}

// One stage's last run: what it was given and what it answered, and the run before it (a search
// typed and cleared, a filter chosen and reset, comes back to the run before at no cost).
export interface StageRun<T extends { id: number }, O> {
  input: readonly T[];
  options: O;
  output: PlacedList<T>;
  earlier: StageRun<T, O> | null;
}

export interface Stage<T extends { id: number }, O> {
  run(input: readonly T[], options: O): T[] | readonly T[];
  sameOptions(a: O, b: O): boolean;
  // Whether swapping `before` for `after` leaves every other record of the output where it is and
  // this one in or out of it as it was.
  keepsPlace(before: T, after: T, options: O): boolean;
}

// Runs a stage, or gives back one of its last two runs for the same input and options, or patches
// the last output when the input is the last one with records swapped.
export function step<T extends { id: number }, O>(stage: Stage<T, O>, last: StageRun<T, O> | null, input: readonly T[], options: O): StageRun<T, O> {
  if (last === null) return { input, options, output: new PlacedList(stage.run(input, options)), earlier: null };
  const before = { ...last, earlier: null };
  if (last.input === input && stage.sameOptions(last.options, options)) return last;
  const earlier = last.earlier;
  if (earlier !== null && earlier.input === input && stage.sameOptions(earlier.options, options)) return { ...earlier, earlier: before };
  if (stage.sameOptions(last.options, options)) {
    const swaps = swapsBetween(last.input, input);
    if (swaps !== null && swaps.every((swap) => stage.keepsPlace(swap.before, swap.after, options))) {
      return { input, options, output: last.output.swapped(swaps), earlier: before };
    }
  }
  return { input, options, output: new PlacedList(stage.run(input, options)), earlier: before };
}

export function sameIds(a: ReadonlyArray<{ id: number }>, b: ReadonlyArray<{ id: number }>): boolean {
  if (a === b) return true;
  return a.length === b.length && a.every((entry, index) => entry.id === b[index]!.id);
}

export function sameItems<T>(a: readonly T[], b: readonly T[]): boolean {
  return a === b || (a.length === b.length && a.every((item, index) => item === b[index]));
}
