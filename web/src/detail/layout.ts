// How the task detail shares its width: the description/terminal split, the side rail, and when the
// rail folds into a toggle or the two panels stack. The execution panel is what needs the room: a
// shell narrower than 80 columns wraps what most programs print.

export const DESCRIPTION_WIDTH_MIN = 320;
export const DESCRIPTION_WIDTH_MAX = 760;
export const DESCRIPTION_KEY_STEP = 20;

export const RAIL_WIDTH_MIN = 220;
export const RAIL_WIDTH_MAX = 420;
export const RAIL_WIDTH_DEFAULT = 260;
export const RAIL_KEY_STEP = 20;

// 80 columns of the terminal's 12 px font, with the surface's padding, the emulator's scroll bar and
// the panel's border.
export const EXECUTION_WIDTH_MIN = 600;
// The space the workspace itself takes beside its panels: its left padding and the split handle.
export const WORKSPACE_PADDING = 12;
export const SPLIT_HANDLE_WIDTH = 8;
// The strip a folded rail leaves at the right edge.
export const RAIL_TOGGLE_WIDTH = 34;

export function clampDescriptionWidth(width: number): number {
  const value = Number.isFinite(width) ? Math.round(width) : DESCRIPTION_WIDTH_MIN;
  return Math.min(DESCRIPTION_WIDTH_MAX, Math.max(DESCRIPTION_WIDTH_MIN, value));
}

// `max`: the most the description may take beside the execution panel at the present width.
export function descriptionWidthAfterKey(width: number, key: string, shift: boolean, max = DESCRIPTION_WIDTH_MAX): number | null {
  const step = shift ? DESCRIPTION_KEY_STEP * 2 : DESCRIPTION_KEY_STEP;
  if (key === 'ArrowLeft') return clampDescriptionWidth(Math.min(width, max) - step);
  if (key === 'ArrowRight') return clampDescriptionWidth(Math.min(width + step, max));
  return null;
}

export function clampRailWidth(width: number): number {
  const value = Number.isFinite(width) ? Math.round(width) : RAIL_WIDTH_DEFAULT;
  return Math.min(RAIL_WIDTH_MAX, Math.max(RAIL_WIDTH_MIN, value));
}

// The rail's handle sits on its left edge: moving it left widens the rail.
export function railWidthAfterKey(width: number, key: string, shift: boolean): number | null {
  const step = shift ? RAIL_KEY_STEP * 2 : RAIL_KEY_STEP;
  if (key === 'ArrowLeft') return clampRailWidth(width + step);
  if (key === 'ArrowRight') return clampRailWidth(width - step);
  return null;
}

export interface DetailLayoutInput {
  // The width of the area that holds the panels and the rail; null before it was measured.
  available: number | null;
  descriptionShown: boolean;
  executionShown: boolean;
  // The rail is wanted (the "Details" setting is on).
  railShown: boolean;
  descriptionWidth: number;
  railWidth: number;
}

export interface DetailLayout {
  // "column": beside the panels; "folded": a toggle that opens it over them; "hidden": switched off.
  rail: 'column' | 'folded' | 'hidden';
  // The description sits above the execution panel instead of beside it.
  stacked: boolean;
  // The description's width while the panels sit side by side, and the most it may take there.
  descriptionWidth: number;
  descriptionMax: number;
}

// What each arrangement leaves the panels, tried from the roomiest for the rail to the tightest:
// the rail as a column, then folded; the panels side by side, then stacked. The stored widths are
// the user's wish; the description gives way down to its minimum before anything folds.
export function detailLayout(input: DetailLayoutInput): DetailLayout {
  const stored = clampDescriptionWidth(input.descriptionWidth);
  const rail = clampRailWidth(input.railWidth);
  const available = input.available ?? Number.POSITIVE_INFINITY;
  const railOptions: Array<{ mode: DetailLayout['rail']; width: number }> = input.railShown
    ? [
        { mode: 'column', width: rail },
        { mode: 'folded', width: RAIL_TOGGLE_WIDTH },
      ]
    : [{ mode: 'hidden', width: 0 }];
  const fallback = railOptions.at(-1)!;

  if (input.descriptionShown && input.executionShown) {
    for (const option of railOptions) {
      const room = available - option.width - WORKSPACE_PADDING - SPLIT_HANDLE_WIDTH - EXECUTION_WIDTH_MIN;
      if (room >= DESCRIPTION_WIDTH_MIN) {
        const descriptionMax = Math.min(DESCRIPTION_WIDTH_MAX, Math.floor(room));
        return { rail: option.mode, stacked: false, descriptionWidth: Math.min(stored, descriptionMax), descriptionMax };
      }
    }
    const beside = railOptions.find((option) => available - option.width - WORKSPACE_PADDING >= EXECUTION_WIDTH_MIN) ?? fallback;
    return { rail: beside.mode, stacked: true, descriptionWidth: stored, descriptionMax: DESCRIPTION_WIDTH_MAX };
  }
  const needed = input.executionShown ? EXECUTION_WIDTH_MIN : input.descriptionShown ? DESCRIPTION_WIDTH_MIN : 0;
  const chosen = railOptions.find((option) => available - option.width - WORKSPACE_PADDING >= needed) ?? fallback;
  return { rail: chosen.mode, stacked: false, descriptionWidth: stored, descriptionMax: DESCRIPTION_WIDTH_MAX };
}
