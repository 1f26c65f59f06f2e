// A sketch as an SVG picture for the readable export. SVG rather than a PNG drawn on a canvas: the
// strokes are vectors already, so the picture stays sharp when printed or zoomed, is a few kilobytes,
// and is made the same way in the page and in tests (no canvas needed). Drawn as the pad draws:
// round caps and joins, widths relative to the width, a stroke that never moves is a dot.
import { defaultPenColor, sketchHeightRatio, type Stroke } from '../../contents/sketch/stroke-format';

/** Width of the picture in SVG units; the height follows the pad's ratio. */
export const sketchSvgWidth = 1000;

const plainColor = /^(#[0-9a-f]{3,8}|[a-z]{3,30}|rgba?\(\s*[\d.%]+\s*,\s*[\d.%]+\s*,\s*[\d.%]+\s*(,\s*[\d.%]+\s*)?\))$/i;

function colorOf(stroke: Stroke): string {
  return plainColor.test(stroke.color) ? stroke.color : defaultPenColor;
}

function number(value: number): string {
  return String(Math.round(value * 100) / 100);
}

/** The SVG document text of `strokes`; `title` (escaped) names it for screen readers. */
export function sketchToSvg(strokes: readonly Stroke[], title: string): string {
  const width = sketchSvgWidth;
  const height = Math.round(width * sketchHeightRatio);
  const shapes = strokes.map((stroke) => {
    const color = colorOf(stroke);
    const lineWidth = Math.max(0.5, stroke.size * width);
    const points = stroke.points.map((point) => ({ x: point.x * width, y: point.y * height }));
    const first = points[0]!;
    const moves = points.some((point) => point.x !== first.x || point.y !== first.y);
    if (!moves) return `<circle cx="${number(first.x)}" cy="${number(first.y)}" r="${number(lineWidth / 2)}" fill="${color}"/>`;
    const path = points.map((point, index) => `${index === 0 ? 'M' : 'L'}${number(point.x)} ${number(point.y)}`).join(' ');
    return `<path d="${path}" stroke="${color}" stroke-width="${number(lineWidth)}"/>`;
  });
  return [
    `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 ${width} ${height}" width="${width}" height="${height}" role="img">`,
    `<title>${escapeXml(title)}</title>`,
    `<rect width="${width}" height="${height}" fill="#fff"/>`,
    `<g fill="none" stroke-linecap="round" stroke-linejoin="round" stroke-miterlimit="10">`,
    ...shapes,
    '</g>',
    '</svg>',
    '',
  ].join('\n');
}

/** `text` with the five XML special characters escaped (safe in text and in quoted attributes). */
export function escapeXml(text: string): string {
  return text.replace(/[&<>"']/g, (character) => `&#${character.charCodeAt(0)};`);
}
