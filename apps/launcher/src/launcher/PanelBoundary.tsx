// Keeps one panel's fault to that panel: a record the panel cannot draw (a state it does not know, a
// malformed event payload) shows a readable line in its place, and the rest of the window keeps working.
// The panel is drawn again as soon as one of the values it is drawn from changes.

import { Component, type ReactNode } from 'react';

export interface PanelBoundaryProps {
  // The style class of the panel, so the fallback keeps its place in the layout.
  className: string;
  // What the panel shows, as it reads in the fallback line ("o estado da instalação").
  subject: string;
  // The values the panel is drawn from; a change of any of them tries the panel again.
  resetKeys: readonly unknown[];
  children: ReactNode;
}

interface PanelBoundaryState {
  failed: boolean;
}

export function panelFallbackText(subject: string): string {
  return `Não foi possível mostrar ${subject}: o launcher enviou dados inesperados.`;
}

const sameKeys = (a: readonly unknown[], b: readonly unknown[]) =>
  a.length === b.length && a.every((value, index) => Object.is(value, b[index]));

export class PanelBoundary extends Component<PanelBoundaryProps, PanelBoundaryState> {
  state: PanelBoundaryState = { failed: false };

  static getDerivedStateFromError(): PanelBoundaryState {
    return { failed: true };
  }

  componentDidUpdate(previous: PanelBoundaryProps): void {
    if (this.state.failed && !sameKeys(previous.resetKeys, this.props.resetKeys)) {
      this.setState({ failed: false });
    }
  }

  render(): ReactNode {
    if (!this.state.failed) return this.props.children;
    return (
      <section className={this.props.className} data-testid="panel-fallback">
        <p className="empty-text">{panelFallbackText(this.props.subject)}</p>
      </section>
    );
  }
}
