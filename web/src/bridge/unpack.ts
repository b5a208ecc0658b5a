// Unpacking a gzip-packed answer body, on the page or in the unpacking worker.
//
// The whole body goes into the decompressor as one piece and its output is read straight off: in
// WebKit that is about twice as fast as piping the response's stream through it, which hands the
// data on in many small pieces.

import { patchAgainst, type AnswerPatch } from './answerPatch';

export type Decompression = typeof DecompressionStream;

export async function unpackGzip(packed: ArrayBuffer, Decompression: Decompression): Promise<Uint8Array> {
  const stream = new Decompression('gzip');
  const writer = stream.writable.getWriter();
  // The writer's promises fail with the stream on a damaged body; the reader reports that failure.
  writer.write(new Uint8Array(packed)).catch(() => undefined);
  writer.close().catch(() => undefined);
  const reader = stream.readable.getReader();
  const pieces: Uint8Array[] = [];
  let length = 0;
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    pieces.push(value);
    length += value.byteLength;
  }
  if (pieces.length === 1) return pieces[0]!;
  const whole = new Uint8Array(length);
  let offset = 0;
  for (const piece of pieces) {
    whole.set(piece, offset);
    offset += piece.byteLength;
  }
  return whole;
}

// The messages between the page and the unpacking worker. A request with `read` is for the
// answer's value: `base` names the answer the page holds (0: none) for the worker to patch against.
export interface UnpackRequest {
  id: number;
  packed: ArrayBuffer;
  read?: { base: number };
}

// `answer` numbers an answer the worker kept to patch the next one against.
export type UnpackReply =
  | { id: number; bytes: ArrayBuffer; answer?: number }
  | { id: number; patch: AnswerPatch; answer: number; base: number }
  | { id: number; error: string };

// A view over part of a larger buffer is copied out, so that only its own bytes are moved.
function ownBuffer(bytes: Uint8Array): ArrayBuffer {
  const whole = bytes.byteOffset === 0 && bytes.byteLength === bytes.buffer.byteLength;
  return (whole ? bytes : bytes.slice()).buffer as ArrayBuffer;
}

export type PostReply = (reply: UnpackReply, transfer: Transferable[]) => void;

// The worker's side: unpacks each request in turn and, for a read, keeps the answer. When the page
// holds the answer kept before, the next comes as a patch against it; otherwise the page gets the
// bytes at once and the worker unpacks and reads the answer again later, from its packed body:
// copied, or parsed beside the page's own reading of the window's first snapshot, it would slow
// that reading down.
export const KEPT_READ_DELAY_MS = 1000;

interface Kept {
  answer: number;
  // Not read yet; null once read.
  packed: ArrayBuffer | null;
  // Null for text that does not parse: the page's own reading reports that.
  value: { of: unknown } | null;
}

// An unpacked answer's value.
export function readAnswer(bytes: Uint8Array): unknown {
  return JSON.parse(new TextDecoder().decode(bytes));
}

function parsed(bytes: Uint8Array): { of: unknown } | null {
  try {
    return { of: readAnswer(bytes) };
  } catch {
    return null;
  }
}

async function keptValue(kept: Kept, Decompression: Decompression): Promise<{ of: unknown } | null> {
  if (kept.packed !== null) {
    const packed = kept.packed;
    kept.packed = null;
    kept.value = await unpackGzip(packed, Decompression).then(parsed, () => null);
  }
  return kept.value;
}

export function createUnpackService(
  Decompression: Decompression,
  post: PostReply,
  readDelayMs = KEPT_READ_DELAY_MS,
): (request: UnpackRequest) => Promise<void> {
  let kept: Kept | null = null;
  let lastAnswer = 0;
  // In turn: each read is compared with the one before it.
  let queue = Promise.resolve();
  const inTurn = (work: () => void | Promise<void>) => {
    queue = queue.then(work);
    return queue;
  };

  const handle = async (request: UnpackRequest) => {
    let bytes: Uint8Array;
    try {
      bytes = await unpackGzip(request.packed, Decompression);
    } catch (failure) {
      post({ id: request.id, error: String(failure) }, []);
      return;
    }
    if (!request.read) {
      const buffer = ownBuffer(bytes);
      post({ id: request.id, bytes: buffer }, [buffer]);
      return;
    }
    lastAnswer += 1;
    const answer = lastAnswer;
    const base = kept !== null && kept.answer === request.read.base ? await keptValue(kept, Decompression) : null;
    if (base === null) {
      const buffer = ownBuffer(bytes);
      post({ id: request.id, bytes: buffer, answer }, [buffer]);
      const unread: Kept = { answer, packed: request.packed, value: null };
      kept = unread;
      setTimeout(() => void inTurn(() => keptValue(unread, Decompression).then(() => undefined)), readDelayMs);
      return;
    }
    const fresh = parsed(bytes);
    kept = { answer, packed: null, value: fresh };
    const patch = fresh === null ? null : patchAgainst(base.of, fresh.of);
    if (patch === null) {
      const buffer = ownBuffer(bytes);
      post(fresh === null ? { id: request.id, bytes: buffer } : { id: request.id, bytes: buffer, answer }, [buffer]);
      return;
    }
    post({ id: request.id, patch, answer, base: request.read.base }, []);
  };
  return (request) => inTurn(() => handle(request));
}
