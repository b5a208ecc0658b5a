// Pasted HTML is read in an inert document (DOMParser: no scripts run, nothing loads), reshaped
// there, and only then handed on as sanitised HTML. Embedded images become files to store, and
// checklists copied from web pages become task lists.

import { sanitizeHtml } from '../shared/sanitizeHtml';

export const PASTED_IMAGE_TYPES = ['image/png', 'image/jpeg', 'image/jpg', 'image/gif', 'image/webp'] as const;
const KNOWN_EXTENSION = /\.(?:png|jpe?g|gif|webp)$/i;
const DATA_IMAGE = /^data:(image\/[a-z0-9.+-]+)(;base64)?,(.*)$/is;

export function parsePastedHtml(html: string): Document {
  return new DOMParser().parseFromString(html, 'text/html');
}

export function pastedImageName(element: Element, index: number, mimeType: string): string {
  const given = ['data-filename', 'alt', 'title'].map((name) => element.getAttribute(name)?.trim() ?? '').find((value) => value !== '');
  const raw = given ?? `jira-image-${index}`;
  const segment = raw.split(/[\\/]/).filter(Boolean).pop() ?? raw;
  const cleaned = segment.replace(/[^\p{L}\p{N}_ .-]+/gu, '-');
  if (KNOWN_EXTENSION.test(cleaned)) return cleaned;
  const subtype = mimeType.split('/')[1] ?? '';
  const extension = mimeType === 'image/jpeg' || mimeType === 'image/jpg' ? 'jpg' : subtype || 'png';
  return `${cleaned}.${extension}`;
}

export interface EmbeddedImage {
  element: HTMLImageElement;
  fileName: string;
  mimeType: string;
  base64Data: string;
}

function toBase64(text: string): string {
  const bytes = new TextEncoder().encode(text);
  let binary = '';
  for (const byte of bytes) binary += String.fromCharCode(byte);
  return btoa(binary);
}

export function embeddedImages(doc: Document): EmbeddedImage[] {
  const found: EmbeddedImage[] = [];
  for (const element of Array.from(doc.querySelectorAll('img'))) {
    const match = DATA_IMAGE.exec(element.getAttribute('src') ?? '');
    if (!match) continue;
    const mimeType = match[1]!.toLowerCase();
    if (!(PASTED_IMAGE_TYPES as readonly string[]).includes(mimeType)) continue;
    const payload = match[3]!;
    let base64Data: string;
    try {
      base64Data = match[2] ? payload.replace(/\s+/g, '') : toBase64(decodeURIComponent(payload));
    } catch {
      continue;
    }
    found.push({ element: element as HTMLImageElement, fileName: pastedImageName(element, found.length + 1, mimeType), mimeType, base64Data });
  }
  return found;
}

const BLOCK_TAGS = new Set(['P', 'DIV', 'UL', 'OL', 'PRE', 'BLOCKQUOTE', 'TABLE', 'H1', 'H2', 'H3', 'H4', 'H5', 'H6', 'HR']);

function checkboxIn(element: Element): HTMLInputElement | null {
  if (element instanceof HTMLInputElement && element.type === 'checkbox') return element;
  return element.querySelector('input[type="checkbox"]');
}

function looseCheckboxIn(element: Element): HTMLInputElement | null {
  if (element instanceof HTMLInputElement && element.type === 'checkbox') return element;
  return Array.from(element.querySelectorAll<HTMLInputElement>('input[type="checkbox"]')).find((box) => !box.closest('li')) ?? null;
}

function isTicked(box: HTMLInputElement): boolean {
  return box.checked || box.hasAttribute('checked') || box.getAttribute('aria-checked') === 'true' || box.getAttribute('data-checked') === 'true';
}

// Removes the checkbox with any label or span left empty around it.
function dropCheckbox(box: HTMLInputElement, stopAt: Element): void {
  let node: Element | null = box;
  let parent: Element | null = box.parentElement;
  node.remove();
  while (parent && parent !== stopAt && (parent.tagName === 'LABEL' || parent.tagName === 'SPAN') && parent.textContent?.trim() === '' && parent.children.length === 0) {
    node = parent;
    parent = parent.parentElement;
    node.remove();
  }
}

// The first text of the item loses the blank that stood after its checkbox.
function trimLeadingSpace(root: Element): void {
  const walker = root.ownerDocument.createTreeWalker(root, NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    const text = node.textContent ?? '';
    if (text.trim() === '') {
      node.textContent = '';
      continue;
    }
    node.textContent = text.replace(/^\s+/, '');
    return;
  }
}

function taskItem(doc: Document, source: Element, box: HTMLInputElement): HTMLLIElement {
  const item = doc.createElement('li');
  item.setAttribute('data-type', 'taskItem');
  item.setAttribute('data-checked', String(isTicked(box)));
  dropCheckbox(box, source);
  trimLeadingSpace(source);
  const children = source.tagName === 'LI' ? Array.from(source.childNodes) : [source];
  const hasBlock = children.some((child) => child instanceof Element && BLOCK_TAGS.has(child.tagName));
  if (hasBlock) item.append(...children);
  else {
    const paragraph = doc.createElement('p');
    paragraph.append(...children);
    item.append(paragraph);
  }
  return item;
}

function taskListElement(doc: Document): HTMLUListElement {
  const list = doc.createElement('ul');
  list.setAttribute('data-type', 'taskList');
  return list;
}

export function checklistsToTaskLists(doc: Document): void {
  // Lists whose every item holds a checkbox.
  for (const list of Array.from(doc.body.querySelectorAll('ul, ol'))) {
    const items = Array.from(list.children).filter((child) => child.tagName === 'LI');
    if (items.length === 0 || !items.every((item) => checkboxIn(item))) continue;
    const replacement = taskListElement(doc);
    for (const item of items) replacement.append(taskItem(doc, item, checkboxIn(item)!));
    list.replaceWith(replacement);
  }
  // Runs of top-level elements with a checkbox, outside any list.
  let run: HTMLUListElement | null = null;
  for (const child of Array.from(doc.body.children)) {
    const box = child.getAttribute('data-type') === 'taskList' ? null : looseCheckboxIn(child);
    if (!box) {
      run = null;
      continue;
    }
    if (!run) {
      run = taskListElement(doc);
      child.before(run);
    }
    run.append(taskItem(doc, child, box));
  }
}

// The HTML the editor receives for a paste, after images were given their stored addresses.
export function pastedHtmlForEditor(doc: Document): string {
  checklistsToTaskLists(doc);
  return sanitizeHtml(doc.body.innerHTML);
}
