import { cleanup } from '@testing-library/react';
import { afterEach } from 'vitest';

// jsdom has neither the modal dialog's methods nor scrolling. These stand-ins only open and close the
// element; what the modal does in a real engine (inert page, focus) is covered by the browser tests.
if (typeof HTMLDialogElement !== 'undefined' && !HTMLDialogElement.prototype.showModal) {
  HTMLDialogElement.prototype.showModal = function showModal(this: HTMLDialogElement) {
    this.setAttribute('open', '');
  };
  HTMLDialogElement.prototype.close = function close(this: HTMLDialogElement) {
    if (!this.hasAttribute('open')) return;
    this.removeAttribute('open');
    this.dispatchEvent(new Event('close'));
  };
}
if (!Element.prototype.scrollIntoView) {
  Element.prototype.scrollIntoView = function scrollIntoView() {};
}

afterEach(() => {
  cleanup();
  delete window.__ZORVEK_BRIDGE__;
  delete window.__ZORVEK_EVENTS__;
});
