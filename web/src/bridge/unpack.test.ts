import { gzipSync } from 'node:zlib';
import { describe, expect, it } from 'vitest';
import { unpackGzip } from './unpack';

const packed = (bytes: Uint8Array | string) => {
  const out = gzipSync(bytes);
  return out.buffer.slice(out.byteOffset, out.byteOffset + out.byteLength) as ArrayBuffer;
};

// Bytes that do not pack well, so that the decompressor hands its output on in several pieces.
function noise(length: number): Uint8Array {
  const bytes = new Uint8Array(length);
  let seed = 7;
  for (let i = 0; i < length; i += 1) {
    seed = (seed * 1103515245 + 12345) >>> 0;
    bytes[i] = seed >>> 24;
  }
  return bytes;
}

describe('unpacking a packed body', () => {
  it.each([
    ['an empty body', new Uint8Array(0)],
    ['a small answer', new TextEncoder().encode('{"todos":[{"id":1,"title":"Ünïcode ✓ 🎄"}]}')],
    ['a snapshot-sized repetitive text', new TextEncoder().encode('{"id":1,"state":"To Do"},'.repeat(200_000))],
    ['bytes that come out in many pieces', noise(3 * 1024 * 1024)],
  ])('%s comes back byte for byte', async (_name, bytes) => {
    const unpacked = await unpackGzip(packed(bytes), DecompressionStream);
    expect(unpacked.byteLength).toBe(bytes.byteLength);
    expect(Buffer.from(unpacked).equals(Buffer.from(bytes))).toBe(true);
  });

  it.each([
    ['cut short', packed('{"a":1}'.repeat(1000)).slice(0, 40)],
    ['not gzip at all', new TextEncoder().encode('{"a":1}').buffer as ArrayBuffer],
  ])('a body %s fails', async (_name, body) => {
    await expect(unpackGzip(body, DecompressionStream)).rejects.toBeDefined();
  });
});
