// Unpacking a gzip-packed answer body, on the page or in the unpacking worker.
//
// The whole body goes into the decompressor as one piece and its output is read straight off: in
// WebKit that is about twice as fast as piping the response's stream through it, which hands the
// data on in many small pieces.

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

// The messages between the page and the unpacking worker.
export interface UnpackRequest {
  id: number;
  packed: ArrayBuffer;
}

export type UnpackReply = { id: number; bytes: ArrayBuffer } | { id: number; error: string };
