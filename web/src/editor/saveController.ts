// The editor's own saving: a save two seconds after the last change, recognition of its own texts
// when they come back from the desktop, and the conflict when someone else changed the text while
// local edits were unsaved. Kept free of React and the DOM so its timing can be tested directly.

export const SAVE_DELAY_MS = 2000;
export const RECENT_TEXTS_LIMIT = 10;

export interface SaveTimers {
  set(callback: () => void, ms: number): unknown;
  clear(handle: unknown): void;
}

export interface SaveStatus {
  dirty: boolean;
  conflict: boolean;
  // The newest save failed: the local text is not stored.
  unsaved: boolean;
}

// At most `limit` distinct texts, oldest dropped first.
export class RecentTexts {
  private texts: string[] = [];
  constructor(private readonly limit = RECENT_TEXTS_LIMIT) {}
  add(text: string): void {
    const at = this.texts.indexOf(text);
    if (at >= 0) this.texts.splice(at, 1);
    this.texts.push(text);
    if (this.texts.length > this.limit) this.texts.shift();
  }
  take(text: string): boolean {
    const at = this.texts.indexOf(text);
    if (at < 0) return false;
    this.texts.splice(at, 1);
    return true;
  }
}

export type Incoming = 'own' | 'conflict' | 'show';

export class SaveController {
  private timer: unknown = null;
  // Where the pending save goes: the text itself, or how to read it from the document when due.
  private pending: { read: () => string; save: (text: string) => void } | null = null;
  private drafts = new RecentTexts();
  private saved = new RecentTexts();
  private lastSaved: string;
  // The newest text known to be stored (lastSaved runs ahead of it while a save is on its way).
  private stored: string;
  private status: SaveStatus = { dirty: false, conflict: false, unsaved: false };

  constructor(
    initial: string,
    private readonly timers: SaveTimers,
    private readonly onStatus: (status: SaveStatus) => void = () => {},
    private readonly delayMs = SAVE_DELAY_MS,
  ) {
    this.lastSaved = initial;
    this.stored = initial;
  }

  get dirty(): boolean {
    return this.status.dirty;
  }
  get conflict(): boolean {
    return this.status.conflict;
  }
  get unsaved(): boolean {
    return this.status.unsaved;
  }
  get lastSavedText(): string {
    return this.lastSaved;
  }

  private setStatus(next: Partial<SaveStatus>): void {
    const merged = { ...this.status, ...next };
    if (merged.dirty === this.status.dirty && merged.conflict === this.status.conflict && merged.unsaved === this.status.unsaved) return;
    this.status = merged;
    this.onStatus(merged);
  }

  private stopTimer(): void {
    if (this.timer !== null) this.timers.clear(this.timer);
    this.timer = null;
  }

  private schedule(read: () => string, save: (text: string) => void): void {
    if (this.status.conflict) return;
    this.pending = { read, save };
    this.setStatus({ dirty: true });
    this.stopTimer();
    this.timer = this.timers.set(() => {
      this.timer = null;
      this.flush();
    }, this.delayMs);
  }

  // A change in the rich document: the Markdown is exported only when the save is due.
  editedDocument(exportText: () => string, save: (text: string) => void): void {
    this.schedule(exportText, save);
  }

  // A change whose text is known at once (raw mode, or a caller that keeps drafts).
  editedText(text: string, save: (text: string) => void, onDraft?: (text: string) => void): void {
    if (this.status.conflict) return;
    this.drafts.add(text);
    onDraft?.(text);
    this.schedule(() => text, save);
  }

  // Mode switches and callers that keep drafts record texts they hand out without saving them.
  rememberDraft(text: string): void {
    this.drafts.add(text);
  }

  saveNow(text: string, save: (text: string) => void): void {
    this.stopTimer();
    this.pending = null;
    this.saved.add(text);
    this.lastSaved = text;
    this.setStatus({ dirty: false });
    save(text);
  }

  // The outcome of the newest save. A failed text stays in the editor as unsaved local edits, so a
  // stored text that differs from the one before it is a conflict, not something to load.
  saveSucceeded(text: string): void {
    this.stored = text;
    this.setStatus({ unsaved: false });
  }
  saveFailed(): void {
    this.lastSaved = this.stored;
    this.setStatus({ unsaved: true });
  }

  // Saves a pending change at once (the editor goes away, the task changes).
  flush(): void {
    const pending = this.pending;
    if (!pending || this.status.conflict) return;
    this.saveNow(pending.read(), pending.save);
  }

  hasPendingSave(): boolean {
    return this.pending !== null && !this.status.conflict;
  }

  // A new stored text arrived. "own": it is one of ours (nothing to show); "show": load it;
  // "conflict": local edits are unsaved, so the user has to choose.
  incoming(markdown: string): Incoming {
    if (this.drafts.take(markdown)) {
      this.setStatus({ conflict: false });
      return 'own';
    }
    if (this.saved.take(markdown)) {
      if (markdown === this.lastSaved) this.setStatus({ conflict: false });
      return 'own';
    }
    if (markdown === this.lastSaved) {
      this.setStatus({ conflict: false });
      return 'own';
    }
    if (this.status.dirty || this.status.unsaved) {
      this.stopTimer();
      this.pending = null;
      this.setStatus({ conflict: true });
      return 'conflict';
    }
    this.lastSaved = markdown;
    this.stored = markdown;
    return 'show';
  }

  overwrite(text: string, save: (text: string) => void): void {
    this.setStatus({ conflict: false });
    this.saveNow(text, save);
  }

  // Drops the local edits in favour of the stored text.
  reload(markdown: string): void {
    this.stopTimer();
    this.pending = null;
    this.lastSaved = markdown;
    this.stored = markdown;
    this.setStatus({ dirty: false, conflict: false, unsaved: false });
  }

  dispose(): void {
    this.stopTimer();
  }
}
