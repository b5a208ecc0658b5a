// Drawing of Mermaid diagrams and typeset math, both loaded on first use. Whatever they produce is
// passed through the sanitiser before it reaches the page.

import { sanitizeHtml } from '../shared/sanitizeHtml';
import { COLOUR_VARIABLES, DEFAULT_COLOURS, mermaidConfig, type ThemeColours } from './mermaidConfig';

export const MERMAID_RENDERING = 'Rendering Mermaid diagram...';
export const MERMAID_EMPTY = 'Empty Mermaid diagram';
export const MERMAID_FAILED = 'Unable to render Mermaid diagram';
export const MERMAID_UNKNOWN_ERROR = 'Unknown Mermaid render error';

let renderCount = 0;
let mermaidLoad: Promise<typeof import('mermaid').default> | null = null;
let configuredFor = '';

function themeColours(): ThemeColours {
  const style = getComputedStyle(document.documentElement);
  const root = document.querySelector('.app-root');
  const rootStyle = root ? getComputedStyle(root) : style;
  const read = (name: string, fallback: string) => rootStyle.getPropertyValue(name).trim() || style.getPropertyValue(name).trim() || fallback;
  const colours = { ...DEFAULT_COLOURS };
  for (const key of Object.keys(COLOUR_VARIABLES) as Array<keyof ThemeColours>) colours[key] = read(COLOUR_VARIABLES[key], DEFAULT_COLOURS[key]);
  return colours;
}

async function configuredMermaid() {
  mermaidLoad ??= import('mermaid').then((module) => module.default);
  const mermaid = await mermaidLoad;
  const root = document.querySelector('.app-root') ?? document.body;
  const fontFamily = getComputedStyle(root).fontFamily || 'sans-serif';
  const config = mermaidConfig(themeColours(), fontFamily);
  const key = JSON.stringify(config);
  if (key !== configuredFor) {
    mermaid.initialize(config);
    configuredFor = key;
  }
  return mermaid;
}

export type DiagramResult = { kind: 'empty' } | { kind: 'svg'; html: string } | { kind: 'error'; message: string };

export async function renderMermaid(source: string): Promise<DiagramResult> {
  if (source.trim() === '') return { kind: 'empty' };
  try {
    const mermaid = await configuredMermaid();
    renderCount += 1;
    const { svg } = await mermaid.render(`kestrovan-mermaid-${renderCount}`, source);
    return { kind: 'svg', html: sanitizeHtml(svg) };
  } catch (failure) {
    const message = failure instanceof Error ? failure.message : typeof failure === 'string' ? failure : '';
    return { kind: 'error', message: message || MERMAID_UNKNOWN_ERROR };
  }
}

let katexLoad: Promise<typeof import('./katexRender')> | null = null;

export function renderMath(latex: string, display: boolean, into: HTMLElement): void {
  katexLoad ??= import('./katexRender');
  void katexLoad.then(({ mathHtml }) => {
    into.innerHTML = sanitizeHtml(mathHtml(latex, display));
  });
}
