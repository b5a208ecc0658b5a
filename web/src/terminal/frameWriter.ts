// Terminal output reaches the emulator at most once per animation frame and never faster than it
// parses: a stream of large events would otherwise queue megabytes inside the emulator, whose
// parsing and redrawing then crowd out the page's frames. Bytes keep their order; text written by
// the view itself (the exit line) goes through the same queue so it lands after the output.

export interface FrameScheduler {
  request(callback: () => void): unknown;
  cancel(handle: unknown): void;
}

// Handed to the emulator per frame while it still parses less than this.
export const FRAME_BUDGET_BYTES = 256 * 1024;
// One write at a time stays small so the emulator can yield to drawing between them.
export const WRITE_SLICE_BYTES = 16 * 1024;

export class FrameWriter {
  private queue: Uint8Array[] = [];
  private queued = 0;
  private unparsed = 0;
  private frame: unknown = null;
  private generation = 0;

  constructor(
    private readonly write: (bytes: Uint8Array, parsed: () => void) => void,
    private readonly scheduler: FrameScheduler,
    private readonly budget = FRAME_BUDGET_BYTES,
    private readonly slice = WRITE_SLICE_BYTES,
  ) {}

  get pendingBytes(): number {
    return this.queued;
  }

  push(bytes: Uint8Array): void {
    if (bytes.length === 0) return;
    this.queue.push(bytes);
    this.queued += bytes.length;
    this.request();
  }

  // Forgets what has not reached the emulator yet (the view is reset or closed).
  clear(): void {
    this.queue = [];
    this.queued = 0;
    this.unparsed = 0;
    this.generation += 1;
    if (this.frame !== null) this.scheduler.cancel(this.frame);
    this.frame = null;
  }

  private request(): void {
    if (this.frame !== null || this.queued === 0 || this.unparsed >= this.budget) return;
    this.frame = this.scheduler.request(() => {
      this.frame = null;
      this.flush();
    });
  }

  private flush(): void {
    const generation = this.generation;
    while (this.queue.length > 0 && this.unparsed < this.budget) {
      const head = this.queue[0]!;
      const size = Math.min(head.length, this.slice, this.budget - this.unparsed);
      const piece = size === head.length ? head : head.subarray(0, size);
      if (size === head.length) this.queue.shift();
      else this.queue[0] = head.subarray(size);
      this.queued -= size;
      this.unparsed += size;
      this.write(piece, () => {
        if (generation !== this.generation) return;
        this.unparsed -= size;
        this.request();
      });
    }
    this.request();
  }
}
