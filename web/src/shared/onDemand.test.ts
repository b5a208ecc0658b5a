import { describe, expect, it, vi } from 'vitest';
import { onDemand } from './onDemand';

describe('onDemand', () => {
  it('loads once, and holds the module once it arrived', async () => {
    const importer = vi.fn(async () => ({ name: 'panes' }));
    const code = onDemand(importer);
    expect(code.current()).toBeNull();
    const [first, second] = [code.load(), code.load()];
    expect(first).toBe(second);
    expect(await first).toEqual({ name: 'panes' });
    expect(code.current()).toEqual({ name: 'panes' });
    await code.load();
    expect(importer).toHaveBeenCalledTimes(1);
  });

  it('tries again after a failed load', async () => {
    const importer = vi.fn().mockRejectedValueOnce(new Error('offline')).mockResolvedValueOnce({ name: 'panes' });
    const code = onDemand(importer);
    await expect(code.load()).rejects.toThrow('offline');
    expect(code.current()).toBeNull();
    expect(await code.load()).toEqual({ name: 'panes' });
    expect(importer).toHaveBeenCalledTimes(2);
  });
});
