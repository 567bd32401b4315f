// SPDX-License-Identifier: GPL-3.0-or-later
// Writes one standalone SVG per icon named in a list file, taken from the
// @iconify-json packages, plus a Qt resource collection listing them.
//
//   node extract-icons.mjs <icons.txt> <node_modules> <output folder> <output .qrc>
//
// The list has one "set name" per line; blank lines and lines starting with '#'
// are ignored. Aliases are resolved to their parent icon, and their flips and
// quarter turns become a transform on the icon body. The SVGs keep
// fill="currentColor" so the program can draw them in any colour.
import fs from 'node:fs';
import path from 'node:path';

function fail(message) {
  console.error(`extract-icons: ${message}`);
  process.exit(1);
}

const [listFile, modulesDir, outDir, qrcFile] = process.argv.slice(2);
if (!qrcFile)
  fail('usage: extract-icons.mjs <icons.txt> <node_modules> <output folder> <output .qrc>');

const SET_NAME = /^[a-z0-9]+(-[a-z0-9]+)*$/;
const ICON_NAME = /^[a-z0-9]+(-[a-z0-9]+)*$/;

function readList(file) {
  const entries = [];
  fs.readFileSync(file, 'utf8').split(/\r?\n/).forEach((raw, index) => {
    const line = raw.trim();
    if (!line || line.startsWith('#'))
      return;
    const parts = line.split(/\s+/);
    if (parts.length !== 2 || !SET_NAME.test(parts[0]) || !ICON_NAME.test(parts[1]))
      fail(`${file}:${index + 1}: expected "set name", got "${line}"`);
    entries.push({ set: parts[0], name: parts[1] });
  });
  return entries;
}

const setCache = new Map();
function loadSet(prefix) {
  if (!setCache.has(prefix)) {
    const file = path.join(modulesDir, '@iconify-json', prefix, 'icons.json');
    if (!fs.existsSync(file))
      fail(`icon set "${prefix}" not found at ${file} (run npm ci)`);
    setCache.set(prefix, JSON.parse(fs.readFileSync(file, 'utf8')));
  }
  return setCache.get(prefix);
}

// Follows the alias chain down to an icon with a body. Flips combine by
// exclusive or and quarter turns add up, as each alias applies its own
// transformation to its parent's drawing.
function resolve(set, name) {
  let hFlip = false;
  let vFlip = false;
  let rotate = 0;
  let current = name;
  for (let depth = 0; depth < 16; ++depth) {
    const icon = set.icons?.[current];
    if (icon) {
      const pick = (key, fallback) => icon[key] ?? set[key] ?? fallback;
      return {
        body: icon.body,
        left: pick('left', 0),
        top: pick('top', 0),
        width: pick('width', 16),
        height: pick('height', 16),
        hFlip: hFlip !== Boolean(icon.hFlip),
        vFlip: vFlip !== Boolean(icon.vFlip),
        rotate: (rotate + (icon.rotate ?? 0)) % 4,
      };
    }
    const alias = set.aliases?.[current];
    if (!alias)
      return null;
    hFlip = hFlip !== Boolean(alias.hFlip);
    vFlip = vFlip !== Boolean(alias.vFlip);
    rotate += alias.rotate ?? 0;
    current = alias.parent;
  }
  return null;
}

// Builds the SVG. Flips mirror the view box in place; a quarter turn rotates
// about the box's centre and swaps the view box's width and height.
function toSvg(icon) {
  let { left, top, width, height, body } = icon;
  let rotate = icon.rotate;
  const transforms = [];
  if (icon.hFlip && icon.vFlip) {
    rotate = (rotate + 2) % 4;
  } else if (icon.hFlip) {
    transforms.push(`translate(${width + left} ${-top})`, 'scale(-1 1)');
    left = top = 0;
  } else if (icon.vFlip) {
    transforms.push(`translate(${-left} ${height + top})`, 'scale(1 -1)');
    left = top = 0;
  }
  if (rotate === 1) {
    const c = height / 2 + top;
    transforms.unshift(`rotate(90 ${c} ${c})`);
  } else if (rotate === 2) {
    transforms.unshift(`rotate(180 ${width / 2 + left} ${height / 2 + top})`);
  } else if (rotate === 3) {
    const c = width / 2 + left;
    transforms.unshift(`rotate(-90 ${c} ${c})`);
  }
  if (rotate % 2 === 1) {
    [left, top] = [top, left];
    [width, height] = [height, width];
  }
  if (transforms.length)
    body = `<g transform="${transforms.join(' ')}">${body}</g>`;
  return `<svg xmlns="http://www.w3.org/2000/svg" width="${width}" height="${height}" `
       + `viewBox="${left} ${top} ${width} ${height}">${body}</svg>\n`;
}

function write(file, text) {
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file, text);
}

const entries = readList(listFile);
const missing = [];
const qrcLines = [];
for (const { set: prefix, name } of entries) {
  const icon = resolve(loadSet(prefix), name);
  if (!icon || typeof icon.body !== 'string') {
    missing.push(`${prefix} ${name}`);
    continue;
  }
  const relative = `${prefix}/${name}.svg`;
  write(path.join(outDir, relative), toSvg(icon));
  qrcLines.push(`    <file>${relative}</file>`);
}
if (missing.length)
  fail(`unknown icons: ${missing.join(', ')}`);

write(qrcFile,
  '<!DOCTYPE RCC>\n<RCC version="1.0">\n  <qresource prefix="/icons">\n'
  + qrcLines.join('\n') + '\n  </qresource>\n</RCC>\n');
