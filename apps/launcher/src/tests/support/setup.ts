import { cleanup } from '@testing-library/react';
import { afterEach } from 'vitest';

afterEach(() => {
  cleanup();
  delete window.__ZORVEK_BRIDGE__;
  delete window.__ZORVEK_EVENTS__;
});
