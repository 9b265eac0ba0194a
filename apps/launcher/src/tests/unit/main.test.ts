import { describe, expect, it, vi } from 'vitest';

describe('entry module', () => {
  it('refuses to start on a page without the root element, and mounts nothing', async () => {
    vi.resetModules();
    document.body.innerHTML = '<div id="other"></div>';
    await expect(import('../../main')).rejects.toThrow('Root element was not found');
    expect(document.body.innerHTML).toBe('<div id="other"></div>');
    document.body.innerHTML = '';
  });
});
