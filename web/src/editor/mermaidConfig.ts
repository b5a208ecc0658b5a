// How diagrams are drawn: the renderer's settings taken from the current theme's colours.

export interface ThemeColours {
  text: string;
  strongText: string;
  surface: string;
  warmSurface: string;
  selection: string;
  border: string;
  primary: string;
  danger: string;
}

export const DEFAULT_COLOURS: ThemeColours = {
  text: '#2d2118',
  strongText: '#241a12',
  surface: '#fffdf8',
  warmSurface: '#fff8ec',
  selection: '#f6e3c4',
  border: '#d7c6ae',
  primary: '#a96334',
  danger: '#b9463a',
};

// The theme variable that holds each colour.
export const COLOUR_VARIABLES: Record<keyof ThemeColours, string> = {
  text: '--text',
  strongText: '--text-strong',
  surface: '--surface',
  warmSurface: '--surface-warm',
  selection: '--selection',
  border: '--border',
  primary: '--primary',
  danger: '--danger',
};

export function mermaidConfig(colours: ThemeColours, fontFamily: string) {
  return {
    startOnLoad: false,
    securityLevel: 'strict' as const,
    suppressErrorRendering: true,
    theme: 'base' as const,
    fontFamily,
    // Labels as SVG text: the sanitiser keeps SVG, and HTML inside foreign objects is not needed.
    htmlLabels: false,
    flowchart: { htmlLabels: false },
    themeVariables: {
      fontFamily,
      background: colours.surface,
      mainBkg: colours.surface,
      tertiaryColor: colours.surface,
      clusterBkg: colours.warmSurface,
      errorBkgColor: colours.warmSurface,
      primaryColor: colours.warmSurface,
      noteBkgColor: colours.selection,
      secondaryColor: colours.selection,
      primaryBorderColor: colours.border,
      secondaryBorderColor: colours.border,
      tertiaryBorderColor: colours.border,
      noteBorderColor: colours.border,
      clusterBorder: colours.border,
      nodeBorder: colours.border,
      lineColor: colours.primary,
      errorTextColor: colours.danger,
      primaryTextColor: colours.strongText,
      noteTextColor: colours.strongText,
      secondaryTextColor: colours.text,
      tertiaryTextColor: colours.text,
    },
  };
}
