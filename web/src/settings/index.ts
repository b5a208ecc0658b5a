// The application settings view and its sections.
export {};
