// The contrast of an element's text on what lies under it, from the engine's computed colours: the
// element's background and those of its ancestors, laid one over the other from the root up. Background
// images are left out; the only ones under text are the screen's dark gradient layers, which sit on the
// screen's own opaque colour.

import type { Locator } from 'playwright-core';

type Rgba = [number, number, number, number];

interface ComputedColours {
  text: Rgba;
  // The element's background colour first, then each ancestor's, up to the root.
  layers: Rgba[];
}

async function computedColours(element: Locator): Promise<ComputedColours> {
  return element.evaluate((node) => {
    const parse = (css: string): Rgba => {
      const parts = css.match(/[\d.]+/g)?.map(Number) ?? [0, 0, 0, 0];
      return [parts[0], parts[1], parts[2], parts.length > 3 ? parts[3] : 1];
    };
    const layers: Rgba[] = [];
    for (let current: Element | null = node; current; current = current.parentElement) {
      layers.push(parse(getComputedStyle(current).backgroundColor));
    }
    return { text: parse(getComputedStyle(node).color), layers };
  });
}

function over(top: Rgba, under: Rgba): Rgba {
  const [r, g, b, a] = top;
  return [r * a + under[0] * (1 - a), g * a + under[1] * (1 - a), b * a + under[2] * (1 - a), 1];
}

function luminance([r, g, b]: Rgba): number {
  const channel = (value: number) => {
    const c = value / 255;
    return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
  };
  return 0.2126 * channel(r) + 0.7152 * channel(g) + 0.0722 * channel(b);
}

export function contrastRatio(text: Rgba, background: Rgba): number {
  const [light, dark] = [luminance(text), luminance(background)].sort((a, b) => b - a);
  return (light + 0.05) / (dark + 0.05);
}

// The contrast ratio of the element's text on its background as drawn, from 1 to 21.
export async function textContrast(element: Locator): Promise<{ ratio: number; text: Rgba; background: Rgba }> {
  const { text, layers } = await computedColours(element);
  const background = layers.reduceRight<Rgba>((under, layer) => over(layer, under), [255, 255, 255, 1]);
  return { ratio: contrastRatio(over(text, background), background), text, background };
}
