// Terminal output reaches the emulator once per animation frame, as much as it can parse in a few
// milliseconds. The cost of a byte varies by a factor of a hundred (an emulator whose scrollback is
// still filling allocates a line per line feed; a full one recycles them), so the amount is learnt
// from how long the emulator actually took: a fixed byte budget either stalls frames while the
// scrollback fills or crawls once it is full. Bytes keep their order; text written by the view
// itself (the exit line) goes through the same queue so it lands after the output.

export interface FrameScheduler {
  request(callback: () => void): unknown;
  cancel(handle: unknown): void;
}

export interface FrameWriterOptions {
  // Parsing time handed to the emulator per frame; drawing the frame needs the rest.
  frameMs?: number;
  // Parsing time of one write: the emulator yields to drawing only between writes.
  sliceMs?: number;
  minFrameBytes?: number;
  maxFrameBytes?: number;
  minSliceBytes?: number;
  maxSliceBytes?: number;
  now?: () => number;
  // Runs a callback once the current task's synchronous work is done.
  afterTask?: (callback: () => void) => void;
}

const DEFAULTS = {
  frameMs: 8,
  sliceMs: 2,
  minFrameBytes: 4 * 1024,
  maxFrameBytes: 1024 * 1024,
  minSliceBytes: 1024,
  maxSliceBytes: 16 * 1024,
};

// Before the first measurement: what a slow emulator parses in a frame.
const INITIAL_MS_PER_BYTE = DEFAULTS.frameMs / (16 * 1024);

// Far faster than any emulator parses.
const MIN_MS_PER_BYTE = 1e-7;

const EMPTY = new Uint8Array(0);

export class FrameWriter {
  private queue: Uint8Array[] = [];
  private queued = 0;
  private unparsed = 0;
  private frame: unknown = null;
  private generation = 0;
  private msPerByte = INITIAL_MS_PER_BYTE;
  // The emulator's work in the task that is running now: when it began and what it has parsed.
  private taskStart: number | null = null;
  private taskLast = 0;
  private taskBytes = 0;
  private readonly settings: Required<FrameWriterOptions>;

  constructor(
    private readonly write: (bytes: Uint8Array, parsed: () => void) => void,
    private readonly scheduler: FrameScheduler,
    options: FrameWriterOptions = {},
  ) {
    this.settings = {
      ...DEFAULTS,
      now: () => performance.now(),
      afterTask: (callback) => queueMicrotask(callback),
      ...options,
    };
  }

  get pendingBytes(): number {
    return this.queued;
  }

  // What one frame hands to the emulator at the cost learnt so far.
  get frameBytes(): number {
    const { frameMs, minFrameBytes, maxFrameBytes } = this.settings;
    return clamp(Math.round(frameMs / this.msPerByte), minFrameBytes, maxFrameBytes);
  }

  get sliceBytes(): number {
    const { sliceMs, minSliceBytes, maxSliceBytes } = this.settings;
    return clamp(Math.round(sliceMs / this.msPerByte), minSliceBytes, maxSliceBytes);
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
    this.taskStart = null;
    if (this.frame !== null) this.scheduler.cancel(this.frame);
    this.frame = null;
  }

  private request(): void {
    if (this.frame !== null || this.queued === 0 || this.unparsed > 0) return;
    this.frame = this.scheduler.request(() => {
      this.frame = null;
      this.flush();
    });
  }

  private flush(): void {
    const generation = this.generation;
    const budget = this.frameBytes;
    const slice = this.sliceBytes;
    // An empty write first: its report marks when the emulator starts on this frame's bytes.
    this.write(EMPTY, () => {
      if (generation === this.generation) this.began();
    });
    let handed = 0;
    while (this.queue.length > 0 && handed < budget) {
      const head = this.queue[0]!;
      const size = Math.min(head.length, slice, budget - handed);
      const piece = size === head.length ? head : head.subarray(0, size);
      if (size === head.length) this.queue.shift();
      else this.queue[0] = head.subarray(size);
      this.queued -= size;
      this.unparsed += size;
      handed += size;
      this.write(piece, () => {
        if (generation !== this.generation) return;
        this.parsed(size);
      });
    }
  }

  private began(): void {
    if (this.taskStart !== null) return;
    this.taskStart = this.settings.now();
    this.taskLast = this.taskStart;
    this.taskBytes = 0;
    const generation = this.generation;
    this.settings.afterTask(() => {
      if (generation === this.generation) this.endTask();
    });
  }

  private parsed(size: number): void {
    this.unparsed -= size;
    // Pieces parsed in a task that did not start with this frame's marker are not timed.
    if (this.taskStart !== null) {
      this.taskLast = this.settings.now();
      this.taskBytes += size;
    }
    this.request();
  }

  private endTask(): void {
    const start = this.taskStart;
    this.taskStart = null;
    // A few keystrokes' echo says nothing about the cost of a burst.
    if (start === null || this.taskBytes < this.settings.minSliceBytes) return;
    const sample = (this.taskLast - start) / this.taskBytes;
    // A slower stretch is believed at once, a faster one gradually.
    if (sample > this.msPerByte) this.msPerByte = this.msPerByte * 0.3 + sample * 0.7;
    else this.msPerByte = Math.max(this.msPerByte / 2, this.msPerByte * 0.7 + sample * 0.3, MIN_MS_PER_BYTE);
  }
}

function clamp(value: number, low: number, high: number): number {
  return Math.min(high, Math.max(low, value));
}
