// Questions asked of the rich document: the whole link around a position (a link made of several
// text runs with the same address counts as one), and whether any image is addressed from the home
// folder.

import type { Node } from '@tiptap/pm/model';

export interface FoundLink {
  href: string;
  text: string;
  from: number;
  to: number;
}

export function hasHomeRelativeImage(doc: Node): boolean {
  let found = false;
  doc.descendants((node) => {
    if (found) return false;
    if (node.type.name === 'image' && String(node.attrs.src ?? '').startsWith('~/')) found = true;
    return !found;
  });
  return found;
}

export function linkAt(doc: Node, pos: number): FoundLink | null {
  const $pos = doc.resolve(pos);
  const parent = $pos.parent;
  const start = $pos.start();
  let found: FoundLink | null = null;
  let run: FoundLink | null = null;
  const take = (candidate: FoundLink | null) => {
    if (candidate && !found && candidate.from <= pos && pos <= candidate.to) found = candidate;
  };
  parent.forEach((child, offset) => {
    const from = start + offset;
    const to = from + child.nodeSize;
    const mark = child.marks.find((m) => m.type.name === 'link');
    if (mark && run && run.href === mark.attrs.href && run.to === from) {
      run.to = to;
      run.text += child.text ?? '';
    } else if (mark) {
      take(run);
      run = { href: String(mark.attrs.href ?? ''), text: child.text ?? '', from, to };
    } else {
      take(run);
      run = null;
    }
  });
  take(run);
  return found;
}
