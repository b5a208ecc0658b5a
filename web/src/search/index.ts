// Global search over the cached snapshot and find-in-page.
export {};
