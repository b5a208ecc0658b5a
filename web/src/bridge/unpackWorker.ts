// The unpacking worker: gzip-packed answers are unpacked here, off the page's thread, and handed
// back as bytes (moved, not copied) or, for an answer like the one before it, as a patch.

import { createUnpackService, type UnpackReply, type UnpackRequest } from './unpack';

interface WorkerScope {
  onmessage: ((event: MessageEvent<UnpackRequest>) => void) | null;
  postMessage(message: UnpackReply, transfer: Transferable[]): void;
}

const scope = self as unknown as WorkerScope;
const serve = createUnpackService(DecompressionStream, (reply, transfer) => scope.postMessage(reply, transfer));

scope.onmessage = ({ data }) => {
  void serve(data);
};
