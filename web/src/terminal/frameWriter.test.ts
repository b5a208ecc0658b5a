import { describe, expect, it } from 'vitest';
import { FrameWriter } from './frameWriter';

// A fake emulator that parses only when told, and a frame clock driven by the test.
function setup(budget = 8, slice = 4) {
  const frames: Array<() => void> = [];
  const written: number[][] = [];
  const parsing: Array<() => void> = [];
  const writer = new FrameWriter(
    (bytes, parsed) => {
      written.push([...bytes]);
      parsing.push(parsed);
    },
    { request: (callback) => frames.push(callback), cancel: () => frames.splice(0) },
    budget,
    slice,
  );
  const nextFrame = () => frames.splice(0).forEach((callback) => callback());
  const parseAll = () => parsing.splice(0).forEach((parsed) => parsed());
  return { writer, written, nextFrame, parseAll, frames };
}

const bytes = (from: number, count: number) => Uint8Array.from({ length: count }, (_, i) => from + i);

describe('FrameWriter', () => {
  it('writes nothing before a frame, then slices in order up to the budget', () => {
    const { writer, written, nextFrame } = setup();
    writer.push(bytes(0, 6));
    writer.push(bytes(6, 6));
    expect(written).toEqual([]);
    nextFrame();
    expect(written).toEqual([[0, 1, 2, 3], [4, 5], [6, 7]]);
    expect(writer.pendingBytes).toBe(4);
  });

  it('holds the rest until the emulator has parsed, and loses nothing', () => {
    const { writer, written, nextFrame, parseAll, frames } = setup();
    writer.push(bytes(0, 20));
    nextFrame();
    nextFrame();
    expect(written.flat()).toEqual([...bytes(0, 8)]);
    expect(frames).toHaveLength(0);
    parseAll();
    nextFrame();
    parseAll();
    nextFrame();
    parseAll();
    nextFrame();
    expect(written.flat()).toEqual([...bytes(0, 20)]);
    expect(writer.pendingBytes).toBe(0);
  });

  it('clear drops queued bytes and ignores parse reports from before', () => {
    const { writer, written, nextFrame, parseAll } = setup();
    writer.push(bytes(0, 12));
    nextFrame();
    writer.clear();
    parseAll();
    writer.push(bytes(50, 2));
    nextFrame();
    expect(written.flat()).toEqual([...bytes(0, 8), 50, 51]);
  });
});
