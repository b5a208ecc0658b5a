// Global search over the cached snapshot and find-in-page.
export { FindOverlay } from './FindOverlay';
export { GlobalSearchOverlay } from './GlobalSearchOverlay';
export { rankSearch, type SearchResult } from './globalSearch';
