import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { App } from './App';
import './styles.css';

const rootElement = document.getElementById('root');
if (!rootElement) throw new Error('Root element was not found');
createRoot(rootElement, {
  // A panel that could not be drawn shows its fallback line; the fault is kept for a developer as a
  // warning, since the window goes on working.
  onCaughtError: (error) => console.warn('a panel shows its fallback:', error),
}).render(
  <StrictMode>
    <App />
  </StrictMode>,
);
