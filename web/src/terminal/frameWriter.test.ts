import { describe, expect, it } from 'vitest';
import { FrameWriter, type FrameWriterOptions } from './frameWriter';

// A fake emulator that parses only when told (each byte costing `msPerByte` on a fake clock, all
// pending writes in one task), and a frame clock driven by the test.
function setup(options: FrameWriterOptions = {}) {
  let clock = 0;
  let msPerByte = 0;
  const frames: Array<() => void> = [];
  const written: number[][] = [];
  const parsing: Array<{ size: number; parsed: () => void }> = [];
  const taskEnds: Array<() => void> = [];
  const writer = new FrameWriter(
    (bytes, parsed) => {
      if (bytes.length > 0) written.push([...bytes]);
      parsing.push({ size: bytes.length, parsed });
    },
    { request: (callback) => frames.push(callback), cancel: () => frames.splice(0) },
    {
      frameMs: 8,
      sliceMs: 2,
      minFrameBytes: 8,
      maxFrameBytes: 1000,
      minSliceBytes: 4,
      maxSliceBytes: 100,
      now: () => clock,
      afterTask: (callback) => taskEnds.push(callback),
      ...options,
    },
  );
  const nextFrame = () => frames.splice(0).forEach((callback) => callback());
  // One emulator task: parses everything written so far, then the task ends.
  const parseAll = () => {
    for (const { size, parsed } of parsing.splice(0)) {
      clock += size * msPerByte;
      parsed();
    }
    taskEnds.splice(0).forEach((end) => end());
  };
  const parseSome = (count: number) => {
    for (const { size, parsed } of parsing.splice(0, count)) {
      clock += size * msPerByte;
      parsed();
    }
    taskEnds.splice(0).forEach((end) => end());
  };
  const setCost = (value: number) => {
    msPerByte = value;
  };
  return { writer, written, nextFrame, parseAll, parseSome, frames, setCost };
}

const bytes = (from: number, count: number) => Uint8Array.from({ length: count }, (_, i) => (from + i) % 256);

describe('FrameWriter', () => {
  it('writes nothing before a frame, then slices in order up to the frame budget', () => {
    const { writer, written, nextFrame } = setup({ frameMs: 8, sliceMs: 4, maxFrameBytes: 8, maxSliceBytes: 4 });
    writer.push(bytes(0, 6));
    writer.push(bytes(6, 6));
    expect(written).toEqual([]);
    nextFrame();
    expect(written).toEqual([[0, 1, 2, 3], [4, 5], [6, 7]]);
    expect(writer.pendingBytes).toBe(4);
  });

  it('holds the rest until the emulator has parsed, and loses nothing', () => {
    const { writer, written, nextFrame, parseAll, frames } = setup({ maxFrameBytes: 8 });
    writer.push(bytes(0, 20));
    nextFrame();
    nextFrame();
    expect(written.flat()).toEqual([...bytes(0, 8)]);
    expect(frames).toHaveLength(0);
    for (let i = 0; i < 3; i += 1) {
      parseAll();
      nextFrame();
    }
    expect(written.flat()).toEqual([...bytes(0, 20)]);
    expect(writer.pendingBytes).toBe(0);
  });

  it('clear drops queued bytes and ignores parse reports from before', () => {
    const { writer, written, nextFrame, parseAll } = setup({ maxFrameBytes: 8 });
    writer.push(bytes(0, 12));
    nextFrame();
    writer.clear();
    parseAll();
    writer.push(bytes(50, 2));
    nextFrame();
    expect(written.flat()).toEqual([...bytes(0, 8), 50, 51]);
  });

  // The budget follows the measured cost: a frame's parsing stays near frameMs either way.
  it.each([
    { name: 'slow emulator', msPerByte: 0.1, frameBytes: 80, sliceBytes: 20 },
    { name: 'fast emulator', msPerByte: 0.01, frameBytes: 800, sliceBytes: 100 },
    { name: 'faster than the cap', msPerByte: 0.0001, frameBytes: 1000, sliceBytes: 100 },
  ])('learns the cost per byte: $name', ({ msPerByte, frameBytes, sliceBytes }) => {
    const { writer, nextFrame, parseAll, setCost } = setup();
    setCost(msPerByte);
    writer.push(bytes(0, 50_000));
    for (let i = 0; i < 30; i += 1) {
      nextFrame();
      parseAll();
    }
    expect(writer.frameBytes).toBeGreaterThanOrEqual(frameBytes * 0.9);
    expect(writer.frameBytes).toBeLessThanOrEqual(frameBytes * 1.1);
    expect(writer.sliceBytes).toBeGreaterThanOrEqual(Math.min(100, sliceBytes * 0.9));
    expect(writer.sliceBytes).toBeLessThanOrEqual(sliceBytes * 1.1);
  });

  it('cuts the budget at once when the cost rises, and ignores tiny echoes', () => {
    const { writer, nextFrame, parseAll, setCost } = setup();
    setCost(0.01);
    writer.push(bytes(0, 20_000));
    for (let i = 0; i < 20; i += 1) {
      nextFrame();
      parseAll();
    }
    expect(writer.frameBytes).toBeGreaterThan(700);
    // Single keystrokes parsed instantly do not raise the budget.
    setCost(0);
    for (let i = 0; i < 20; i += 1) {
      writer.clear();
      writer.push(bytes(0, 2));
      nextFrame();
      parseAll();
    }
    expect(writer.frameBytes).toBeLessThan(900);
    // Ten times slower: one frame later the budget is well under half.
    setCost(0.1);
    writer.push(bytes(0, 20_000));
    nextFrame();
    parseAll();
    expect(writer.frameBytes).toBeLessThan(300);
  });

  it('does not time pieces parsed in a task that began elsewhere', () => {
    const { writer, nextFrame, parseAll, parseSome, setCost } = setup();
    setCost(0.01);
    writer.push(bytes(0, 50_000));
    for (let i = 0; i < 10; i += 1) {
      nextFrame();
      parseAll();
    }
    const learnt = writer.frameBytes;
    // The emulator's time slice ends right after the marker; the pieces follow in a task whose
    // start is unknown, so however long they take, nothing is learnt from them.
    setCost(10);
    nextFrame();
    parseSome(1);
    parseAll();
    expect(writer.frameBytes).toBe(learnt);
  });
});
