// The name the user's own edits are recorded under. The desktop records the same constant when a
// command carries no actor name, so both spellings of an edit read alike in the history.
export const USER_DISPLAY_NAME = 'You';
