// Rebuilds web/icons/ from the Material Symbols set (npm @material-symbols/svg-400@0.48.2, Apache-2.0).
// Each glyph is rescaled from the set's 960-unit grid to a 24-unit viewBox and written as one black path,
// so that the colour filters of the style sheet can tint it. Icons drawn by hand are listed in HAND_DRAWN
// and left as they are. Usage: node tools/icons/collect-icons.mjs <node_modules folder> [web/icons folder]
import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

// Icon name used by the interface -> glyph of @material-symbols/svg-400/outlined.
export const GLYPHS = {
  abc: 'abc',
  account: 'account_circle',
  add: 'add',
  add_child: 'subdirectory_arrow_right',
  add_sibling: 'playlist_add',
  arrow_down: 'keyboard_arrow_down',
  arrow_drop_down: 'arrow_drop_down',
  arrow_right: 'arrow_right',
  arrow_up: 'keyboard_arrow_up',
  bin: 'auto_delete',
  bullet_list: 'format_list_bulleted',
  check: 'check',
  check_box: 'check_box',
  check_box_false: 'check_box_outline_blank',
  check_box_true: 'check_box',
  close: 'close',
  cloud_sync_desktop_not_ok: 'cloud_alert',
  cloud_sync_desktop_ok: 'cloud_done',
  cloud_sync_offline: 'cloud_off',
  code: 'code',
  delete: 'delete',
  delete_forever: 'delete_forever',
  'dots-horizontal': 'more_horiz',
  'down-arrow': 'arrow_downward',
  edit: 'edit',
  edit_notes: 'edit_note',
  edit_off: 'edit_off',
  eraser: 'ink_eraser',
  format_bold: 'format_bold',
  format_paragraph: 'format_paragraph',
  format_strikethrough: 'format_strikethrough',
  format_title: 'title',
  format_underlined: 'format_underlined',
  highlighter: 'ink_highlighter',
  home: 'home',
  image: 'image',
  info: 'info',
  insert_child: 'format_indent_increase',
  insert_notebook: 'place_item',
  insert_on_top: 'vertical_align_top',
  insert_sibling: 'vertical_align_bottom',
  language: 'language',
  line_weight: 'line_weight',
  link: 'link',
  link_off: 'link_off',
  mop: 'mop',
  move4: 'open_with',
  nav_arrow_left: 'arrow_back',
  nav_arrow_right: 'arrow_forward',
  note_stack: 'note_stack',
  open_in_new: 'open_in_new',
  ordered_list: 'format_list_numbered',
  palette: 'palette',
  paste: 'content_paste',
  recycle: 'recycling',
  search: 'search',
  settings: 'settings',
  show_in_list2: 'read_more',
  start_study: 'play_circle',
  stop_study: 'stop_circle',
  stylus_note: 'stylus_note',
  tab: 'tab',
  thumb_down: 'thumb_down',
  thumb_up: 'thumb_up',
  undo: 'undo',
};

// Drawn for this program (or composed in colour); kept as committed files.
export const HAND_DRAWN = ['cloud_sync_color', 'settings_red_dot'];

const SCALE = 24 / 960;
const Y_SHIFT = 24; // the set's viewBox starts at y = -960
const ARITY = { M: 2, L: 2, T: 2, Q: 4, H: 1, V: 1, Z: 0 };

function round(value) {
  return Math.round(value * 100) / 100;
}

function formatNumber(value) {
  const text = String(round(value) + 0); // "+ 0" turns -0 into 0
  return text.replace(/^(-?)0\./, '$1.');
}

function joinNumbers(numbers) {
  let out = '';
  for (const text of numbers.map(formatNumber)) {
    const needsSpace = out !== '' && !text.startsWith('-') && !(text.startsWith('.') && /\.\d*$/.test(out));
    out += (needsSpace ? ' ' : '') + text;
  }
  return out;
}

/**
 * Rescales one path of the 960-unit grid to the 24-unit grid. Only the commands the set uses
 * (M L H V Q T Z, absolute or relative) are accepted; anything else throws. Points are rounded in
 * absolute coordinates and written as relative steps between rounded points, so rounding never drifts.
 */
export function rescalePath(d) {
  const tokens = d.match(/[A-Za-z]|-?(?:\d+\.?\d*|\.\d+)(?:e-?\d+)?/g);
  const out = [];
  let index = 0;
  let command = '';
  let x = 0, y = 0, startX = 0, startY = 0; // source coordinates
  let rx = 0, ry = 0, rStartX = 0, rStartY = 0; // rounded target coordinates
  const target = (sx, sy) => [round(sx * SCALE), round(sy * SCALE + Y_SHIFT)];
  while (index < tokens.length) {
    if (/[A-Za-z]/.test(tokens[index])) command = tokens[index++];
    const upper = command.toUpperCase();
    if (!(upper in ARITY)) throw new Error(`unsupported path command ${command}`);
    const relative = command !== upper;
    const args = tokens.slice(index, index + ARITY[upper]).map(Number);
    index += ARITY[upper];
    if (upper === 'Z') {
      out.push('z');
      x = startX; y = startY; rx = rStartX; ry = rStartY;
      continue;
    }
    // Absolute source points of this segment.
    const points = [];
    if (upper === 'H') points.push([relative ? x + args[0] : args[0], y]);
    else if (upper === 'V') points.push([x, relative ? y + args[0] : args[0]]);
    else for (let i = 0; i < args.length; i += 2) {
      points.push(relative ? [x + args[i], y + args[i + 1]] : [args[i], args[i + 1]]);
    }
    const [endX, endY] = points[points.length - 1];
    const rounded = points.map(([px, py]) => target(px, py));
    const [nextX, nextY] = rounded[rounded.length - 1];
    let numbers;
    if (upper === 'H') numbers = [nextX - rx];
    else if (upper === 'V') numbers = [nextY - ry];
    else numbers = rounded.flatMap(([px, py]) => [px - rx, py - ry]);
    out.push(upper.toLowerCase() + joinNumbers(numbers));
    x = endX; y = endY; rx = nextX; ry = nextY;
    if (upper === 'M') {
      startX = x; startY = y; rStartX = rx; rStartY = ry;
      command = relative ? 'l' : 'L'; // implicit line-to after a move
    }
  }
  // The set ends every glyph with an empty sub-path (a lone move); drop it.
  return out.join('').replace(/m[^a-z]*z$/, '');
}

/** Returns the 24-unit icon file for one glyph file of the set; throws if it is not a single-path glyph. */
export function convertGlyph(svgText) {
  if (!svgText.includes('viewBox="0 -960 960 960"')) throw new Error('unexpected viewBox');
  const paths = [...svgText.matchAll(/<path d="([^"]+)"\/>/g)].map((match) => match[1]);
  if (paths.length !== 1) throw new Error(`expected one path, found ${paths.length}`);
  const d = rescalePath(paths[0]);
  return `<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24"><path d="${d}"/></svg>\n`;
}

function main() {
  const [modules, outArg] = process.argv.slice(2);
  if (!modules) {
    console.error('usage: node collect-icons.mjs <node_modules folder> [web/icons folder]');
    process.exit(2);
  }
  const here = dirname(fileURLToPath(import.meta.url));
  const outDir = outArg ?? join(here, '..', '..', 'web', 'icons');
  const source = join(modules, '@material-symbols', 'svg-400', 'outlined');
  for (const [name, glyph] of Object.entries(GLYPHS)) {
    writeFileSync(join(outDir, `${name}.svg`), convertGlyph(readFileSync(join(source, `${glyph}.svg`), 'utf8')));
  }
  for (const name of HAND_DRAWN) {
    if (!existsSync(join(outDir, `${name}.svg`))) console.warn(`hand-drawn icon missing: ${name}.svg`);
  }
  console.log(`wrote ${Object.keys(GLYPHS).length} icons; ${HAND_DRAWN.length} hand-drawn kept`);
}

if (process.argv[1] === fileURLToPath(import.meta.url)) main();
