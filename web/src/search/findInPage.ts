// Find in page: text ranges of every occurrence of a query in what the window shows, drawn with the
// engine's named highlights where it has them and with an overlay layer of rectangles always.

export const FIND_IGNORE_ATTRIBUTE = 'data-find-ignore';
export const HIGHLIGHT_STYLE_ID = 'find-in-page-highlight-styles';
export const HIGHLIGHT_LAYER_ID = 'find-in-page-highlight-layer';
const SKIPPED = new Set(['SCRIPT', 'STYLE', 'NOSCRIPT']);

function skipped(node: Node): boolean {
  for (let element = node.parentElement; element; element = element.parentElement) {
    if (SKIPPED.has(element.tagName) || element.hasAttribute(FIND_IGNORE_ATTRIBUTE)) return true;
  }
  return false;
}

// Occurrences never span two text nodes and never overlap; the query is compared untrimmed.
export function findMatches(root: Node, query: string): Range[] {
  if (query.trim() === '') return [];
  const needle = query.toLowerCase();
  const ranges: Range[] = [];
  const walker = root.ownerDocument!.createTreeWalker(root, NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    const text = node.nodeValue ?? '';
    if (text === '' || skipped(node)) continue;
    const haystack = text.toLowerCase();
    for (let at = haystack.indexOf(needle); at >= 0; at = haystack.indexOf(needle, at + needle.length)) {
      const range = node.ownerDocument!.createRange();
      range.setStart(node, at);
      range.setEnd(node, at + needle.length);
      ranges.push(range);
    }
  }
  return ranges;
}

export function stepIndex(index: number, count: number, step: 1 | -1): number {
  if (count === 0) return 0;
  return (index + step + count) % count;
}

interface HighlightRegistry {
  set(name: string, highlight: unknown): void;
  delete(name: string): void;
}

function highlights(): { registry: HighlightRegistry; make: (ranges: Range[]) => unknown } | null {
  const registry = (globalThis.CSS as unknown as { highlights?: HighlightRegistry } | undefined)?.highlights;
  const Highlight = (globalThis as unknown as { Highlight?: new (...ranges: Range[]) => unknown }).Highlight;
  if (!registry || !Highlight) return null;
  return { registry, make: (ranges) => new Highlight(...ranges) };
}

function ensureStyles(doc: Document): void {
  if (doc.getElementById(HIGHLIGHT_STYLE_ID)) return;
  const style = doc.createElement('style');
  style.id = HIGHLIGHT_STYLE_ID;
  style.textContent =
    '::highlight(find-all){background-color:var(--find-highlight-background);}' +
    '::highlight(find-active){background-color:var(--find-active-highlight-background);color:var(--find-active-highlight-text);}';
  doc.head.append(style);
}

export function clearHighlights(doc: Document): void {
  const api = highlights();
  api?.registry.delete('find-all');
  api?.registry.delete('find-active');
  doc.getElementById(HIGHLIGHT_LAYER_ID)?.remove();
}

export function drawHighlights(doc: Document, ranges: readonly Range[], active: number): void {
  if (ranges.length === 0) {
    clearHighlights(doc);
    return;
  }
  const api = highlights();
  if (api) {
    ensureStyles(doc);
    api.registry.set('find-all', api.make([...ranges]));
    const current = ranges[active];
    if (current) api.registry.set('find-active', api.make([current]));
    else api.registry.delete('find-active');
  }
  let layer = doc.getElementById(HIGHLIGHT_LAYER_ID);
  if (!layer) {
    layer = doc.createElement('div');
    layer.id = HIGHLIGHT_LAYER_ID;
    layer.setAttribute('aria-hidden', 'true');
    layer.setAttribute(FIND_IGNORE_ATTRIBUTE, '');
    layer.style.cssText = 'position:fixed;inset:0;pointer-events:none;z-index:80;overflow:hidden;';
    (doc.querySelector('.app-root') ?? doc.body).append(layer);
  }
  const boxes = doc.createDocumentFragment();
  ranges.forEach((range, index) => {
    for (const rect of range.getClientRects()) {
      if (!(rect.width > 0 && rect.height > 0)) continue;
      const box = doc.createElement('div');
      const isActive = index === active;
      const colour = isActive ? 'var(--find-active-highlight-background)' : 'var(--find-highlight-background)';
      box.style.cssText =
        `position:absolute;left:${rect.left}px;top:${rect.top}px;width:${rect.width}px;height:${rect.height}px;` +
        `border-radius:3px;background:${colour};${isActive ? `box-shadow:0 0 0 1px ${colour};` : ''}`;
      if (isActive) box.dataset.active = 'true';
      boxes.append(box);
    }
  });
  layer.replaceChildren(boxes);
}

export function scrollToMatch(range: Range | undefined): void {
  const element = range?.startContainer.parentElement;
  try {
    element?.scrollIntoView({ block: 'center', inline: 'nearest' });
  } catch {
    // A scroll request that fails leaves the view where it is.
  }
}
