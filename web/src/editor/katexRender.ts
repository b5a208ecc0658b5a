// KaTeX with its style sheet, kept in a chunk of its own.

import katex from 'katex';
import 'katex/dist/katex.min.css';

export function mathHtml(latex: string, display: boolean): string {
  return katex.renderToString(latex, { displayMode: display, throwOnError: false, output: 'htmlAndMathml' });
}
