// The unpacking worker: gzip-packed answers are unpacked here, off the page's thread, and handed
// back as bytes (moved, not copied); the page decodes and parses them.

import { unpackGzip, type UnpackReply, type UnpackRequest } from './unpack';

interface WorkerScope {
  onmessage: ((event: MessageEvent<UnpackRequest>) => void) | null;
  postMessage(message: UnpackReply, transfer: Transferable[]): void;
}

const scope = self as unknown as WorkerScope;

// A view over part of a larger buffer is copied out, so that only its own bytes are moved.
function ownBuffer(bytes: Uint8Array): ArrayBuffer {
  const whole = bytes.byteOffset === 0 && bytes.byteLength === bytes.buffer.byteLength;
  return (whole ? bytes : bytes.slice()).buffer as ArrayBuffer;
}

scope.onmessage = ({ data }) => {
  unpackGzip(data.packed, DecompressionStream).then(
    (bytes) => {
      const buffer = ownBuffer(bytes);
      scope.postMessage({ id: data.id, bytes: buffer }, [buffer]);
    },
    (failure: unknown) => scope.postMessage({ id: data.id, error: String(failure) }, []),
  );
};
