// The settings dialogs (loaded on demand by the dialog host), their form rules and the two themes'
// colour tables.
export { THEME_COLORS, PRIORITY_COLORS } from './themeColors';
