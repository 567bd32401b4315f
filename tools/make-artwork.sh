#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Draws the program's artwork: the logo (a drop resting on a substrate line above the
# word "nembra"), the application icon, the busy animation and the placeholder
# pictures. The outputs are committed; run this script from anywhere to remake them
# after changing a drawing below, then commit the changed files.
#
# Needs: node, ImageMagick 6 (convert, identify) and the DejaVu fonts
# (fonts-dejavu-core).
#
# Outputs:
#   resources/bundle/nembra.ico                 16-256 px, 32-bit PNG images
#   resources/bundle/nembra-logo-tagline.png    630 x 387, splash screen
#   resources/bundle/nembra-logo.png            834 x 447, interlaced
#   resources/bundle/nembra-logo-blue.svg       view box 300 x 165, #39499C
#   resources/bundle/nembra-logo-white.svg      the same in #FFFFFF
#   resources/bundle/loading-animation.gif      184 x 184, 30 frames, looping
#   resources/image/ana-screen.png              1920 x 1080 welcome picture
#   resources/image/capture-screen.png          1920 x 1080 idle camera picture
#   resources/image/snapshot.png                1920 x 1080 grey shutter overlay
#   packaging/icons/hicolor/*/apps/nembra-contact-angle.{png,svg}
#                                               desktop icon: 48, 128, 256 px and SVG
set -eu

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUNDLE=$ROOT/resources/bundle
IMAGE=$ROOT/resources/image
HICOLOR=$ROOT/packaging/icons/hicolor
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
mkdir -p "$BUNDLE" "$IMAGE"

FONT=DejaVu-Sans
FONT_BOLD=DejaVu-Sans-Bold

# --- Geometry ---------------------------------------------------------------------
# One description of every shape, written out as SVG files and as ImageMagick
# drawing scripts (MVG) so the PNGs and the SVGs show the same drawing.
cat > "$WORK/geometry.mjs" <<'JS'
import fs from 'node:fs';

const [out] = process.argv.slice(2);
const f = (v) => Number(v.toFixed(3)).toString();
const rad = (deg) => (deg * Math.PI) / 180;
const at = (cx, cy, r, deg) => [cx + r * Math.cos(rad(deg)), cy + r * Math.sin(rad(deg))];

// Shapes are closed SVG paths; angles run clockwise from +x (y grows downwards).
const rect = (x0, y0, x1, y1) =>
  `M${f(x0)} ${f(y0)}H${f(x1)}V${f(y1)}H${f(x0)}Z`;
const roundRect = (x0, y0, x1, y1, r) =>
  `M${f(x0 + r)} ${f(y0)}H${f(x1 - r)}A${f(r)} ${f(r)} 0 0 1 ${f(x1)} ${f(y0 + r)}`
  + `V${f(y1 - r)}A${f(r)} ${f(r)} 0 0 1 ${f(x1 - r)} ${f(y1)}H${f(x0 + r)}`
  + `A${f(r)} ${f(r)} 0 0 1 ${f(x0)} ${f(y1 - r)}V${f(y0 + r)}A${f(r)} ${f(r)} 0 0 1 ${f(x0 + r)} ${f(y0)}Z`;
const circle = (cx, cy, r) =>
  `M${f(cx - r)} ${f(cy)}A${f(r)} ${f(r)} 0 1 1 ${f(cx + r)} ${f(cy)}`
  + `A${f(r)} ${f(r)} 0 1 1 ${f(cx - r)} ${f(cy)}Z`;
// Part of a ring between two radii, from angle a0 clockwise to a1.
const ringSegment = (cx, cy, r0, r1, a0, a1) => {
  const large = a1 - a0 > 180 ? 1 : 0;
  const [ox0, oy0] = at(cx, cy, r1, a0), [ox1, oy1] = at(cx, cy, r1, a1);
  const [ix1, iy1] = at(cx, cy, r0, a1), [ix0, iy0] = at(cx, cy, r0, a0);
  return `M${f(ox0)} ${f(oy0)}A${f(r1)} ${f(r1)} 0 ${large} 1 ${f(ox1)} ${f(oy1)}`
    + `L${f(ix1)} ${f(iy1)}A${f(r0)} ${f(r0)} 0 ${large} 0 ${f(ix0)} ${f(iy0)}Z`;
};
// A drop resting on a surface: the part of a circle above the line y = base.
const drop = (cx, base, r, contactDeg) => {
  const cy = base + r * Math.cos(rad(contactDeg));
  const half = r * Math.sin(rad(contactDeg));
  const large = contactDeg > 90 ? 1 : 0;
  return { cy, d: `M${f(cx - half)} ${f(base)}A${f(r)} ${f(r)} 0 ${large} 1 ${f(cx + half)} ${f(base)}Z` };
};

// A drop with its point upwards: a circle and its two tangents from the tip.
const teardrop = (cx, cy, r, tipY) => {
  const phi = Math.acos(r / (cy - tipY)) * 180 / Math.PI;
  const [rx, ry] = at(cx, cy, r, -90 + phi), [lx, ly] = at(cx, cy, r, -90 - phi);
  return `M${f(cx)} ${f(tipY)}L${f(rx)} ${f(ry)}A${f(r)} ${f(r)} 0 1 1 ${f(lx)} ${f(ly)}Z`;
};

// Logo in a 300 x 165 box: a drop with a highlight resting on the substrate line,
// above the word.
function logoShapes() {
  const shapes = [];
  const highlight = ringSegment(150, 47, 15, 19.5, 195, 245);
  shapes.push({ d: teardrop(150, 47, 25, 6) + highlight, evenOdd: true });
  shapes.push({ d: roundRect(104, 75, 196, 81, 3) });

  // Geometric lower-case letters: stroke 9, x-height 38.
  const w = 9, base = 152, top = 114, ascender = 94, R = 19, r = 10;
  const letters = [
    { width: 34, draw: (x) => [
      rect(x, top, x + w, base),
      ringSegment(x + 17, top + 17, 8, 17, 180, 360),
      rect(x + 25, top + 17, x + 34, base)] },                       // n
    { width: 38, draw: (x) => [
      ringSegment(x + R, top + R, r, R, 38, 360),
      rect(x + R - r + 0.5, top + R - 4, x + 2 * R, top + R + 4)] }, // e
    { width: 53, draw: (x) => [
      rect(x, top, x + w, base),
      ringSegment(x + 15.5, top + 15.5, 6.5, 15.5, 180, 360),
      rect(x + 22, top + 15.5, x + 31, base),
      ringSegment(x + 37.5, top + 15.5, 6.5, 15.5, 180, 360),
      rect(x + 44, top + 15.5, x + 53, base)] },                     // m
    { width: 38, draw: (x) => [
      rect(x, ascender, x + w, base),
      ringSegment(x + R, top + R, r, R, 0, 180),
      ringSegment(x + R, top + R, r, R, 180, 360)] },                // b
    { width: 24, draw: (x) => [
      rect(x, top, x + w, base),
      ringSegment(x + R, top + R, r, R, 180, 292)] },                // r
    { width: 38, draw: (x) => [
      ringSegment(x + R, top + R, r, R, 0, 180),
      ringSegment(x + R, top + R, r, R, 180, 360),
      rect(x + 2 * R - w, top, x + 2 * R, base)] },                  // a
  ];
  const gap = 6;
  const total = letters.reduce((sum, l) => sum + l.width, 0) + gap * (letters.length - 1);
  let x = (300 - total) / 2;
  for (const letter of letters) {
    for (const p of letter.draw(x))
      shapes.push({ d: p });
    x += letter.width + gap;
  }
  return shapes;
}

// Application icon in a 256 x 256 box: a white drop and substrate on a blue tile.
function iconShapes(size) {
  const small = size <= 24;
  const tile = roundRect(0, 0, 256, 256, small ? 40 : 52);
  const mark = small ? teardrop(128, 124, 62, 14) : teardrop(128, 124, 56, 30);
  const bar = small ? roundRect(34, 204, 222, 236, 12) : roundRect(52, 200, 204, 220, 10);
  const shapes = [{ d: tile, fill: 'tile' }, { d: mark, fill: 'mark' }, { d: bar, fill: 'mark' }];
  if (!small)
    shapes.push({ d: ringSegment(128, 124, 34, 44, 195, 245), fill: 'tile' });
  return shapes;
}

function svg(shapes, colour) {
  const paths = shapes.map((s) =>
    `  <path fill="${colour}"${s.evenOdd ? ' fill-rule="evenodd"' : ''} d="${s.d}"/>`);
  return '<?xml version="1.0" encoding="UTF-8"?>\n'
    + '<svg xmlns="http://www.w3.org/2000/svg" width="300" height="165" viewBox="0 0 300 165">\n'
    + paths.join('\n') + '\n</svg>\n';
}

// MVG drawing with a scale and offset; colours by role.
function mvg(shapes, scale, dx, dy, colours) {
  const lines = [`affine ${scale},0,0,${scale},${dx},${dy}`];
  for (const s of shapes) {
    lines.push(`fill '${colours[s.fill ?? 'logo']}'`);
    lines.push(`fill-rule ${s.evenOdd ? 'evenodd' : 'nonzero'}`);
    lines.push(`path '${s.d}'`);
  }
  return lines.join('\n') + '\n';
}

const logo = logoShapes();
fs.writeFileSync(`${out}/logo-blue.svg`, svg(logo, '#39499C'));
fs.writeFileSync(`${out}/logo-white.svg`, svg(logo, '#FFFFFF'));
fs.writeFileSync(`${out}/logo-tagline.mvg`, mvg(logo, 1.5, 90, 20, { logo: '#39499C' }));
// The update notice shows this picture stretched over a label that reaches past the
// window's top and left by 20 px and whose lower part lies under the notice's text, so
// the logo keeps clear of the picture's top 14 % and bottom 10 %.
fs.writeFileSync(`${out}/logo-large.mvg`, mvg(logo, 2.0, 117, 62, { logo: '#39499C' }));
for (const size of [16, 24, 32, 48, 64, 128, 256])
  fs.writeFileSync(`${out}/icon-${size}.mvg`,
    mvg(iconShapes(size), size / 256, 0, 0, { tile: '#39499C', mark: '#FFFFFF' }));
{
  const colours = { tile: '#39499C', mark: '#FFFFFF' };
  const paths = iconShapes(256).map((s) => `  <path fill="${colours[s.fill]}" d="${s.d}"/>`);
  fs.writeFileSync(`${out}/icon.svg`, '<?xml version="1.0" encoding="UTF-8"?>\n'
    + '<svg xmlns="http://www.w3.org/2000/svg" width="256" height="256" viewBox="0 0 256 256">\n'
    + paths.join('\n') + '\n</svg>\n');
}

// Welcome picture: a large drop whose contact line lies on row 810.
{
  const d = drop(960, 810, 300, 100);
  fs.writeFileSync(`${out}/welcome-drop.mvg`, [
    "fill '#1F2B63'", `path '${d.d}'`,
    "fill '#FFFFFF'", 'fill-opacity 0.3', `path '${ringSegment(960, d.cy, 205, 240, 200, 245)}'`,
  ].join('\n') + '\n');
}

// Busy animation: twelve dots on a white disc; the leading dot is full blue and the
// trail fades to a pale tint. One turn takes the 30 frames.
const tint = (t) => {
  const a = [0x39, 0x49, 0x9c], b = [0xe1, 0xe5, 0xf2];
  return '#' + a.map((v, i) => Math.round(b[i] + (v - b[i]) * t).toString(16).padStart(2, '0')).join('');
};
for (let frame = 0; frame < 30; ++frame) {
  const lines = ["fill '#FFFFFF'", "stroke '#D3D8E8'", 'stroke-width 2',
                 `path '${circle(92, 92, 89)}'`, "stroke 'none'"];
  const head = frame * 12;
  for (let k = 11; k >= 0; --k) {
    const angle = head - k * 30 - 90;
    const [x, y] = at(92, 92, 56, angle);
    const t = 1 - k / 11;
    lines.push(`fill '${tint(t * t)}'`, `path '${circle(x, y, 8 + 4 * t)}'`);
  }
  fs.writeFileSync(`${out}/spinner-${String(frame).padStart(2, '0')}.mvg`, lines.join('\n') + '\n');
}

// Packs PNG images into a Windows icon file (PNG entries, 32-bit).
export function ico(files, target) {
  const images = files.map((file) => fs.readFileSync(file));
  const header = Buffer.alloc(6 + 16 * images.length);
  header.writeUInt16LE(0, 0);
  header.writeUInt16LE(1, 2);
  header.writeUInt16LE(images.length, 4);
  let offset = header.length;
  images.forEach((png, i) => {
    const width = png.readUInt32BE(16), height = png.readUInt32BE(20);
    const entry = 6 + 16 * i;
    header.writeUInt8(width >= 256 ? 0 : width, entry);
    header.writeUInt8(height >= 256 ? 0 : height, entry + 1);
    header.writeUInt8(0, entry + 2);
    header.writeUInt8(0, entry + 3);
    header.writeUInt16LE(1, entry + 4);
    header.writeUInt16LE(32, entry + 6);
    header.writeUInt32LE(png.length, entry + 8);
    header.writeUInt32LE(offset, entry + 12);
    offset += png.length;
  });
  fs.writeFileSync(target, Buffer.concat([header, ...images]));
}
if (process.argv[3] === 'ico')
  ico(process.argv.slice(5), process.argv[4]);
JS
node "$WORK/geometry.mjs" "$WORK"

# PNG options: no time stamps or other text chunks, so a rerun gives the same bytes.
STRIP="-strip -define png:exclude-chunks=date,time"

# --- Logos ------------------------------------------------------------------------
cp "$WORK/logo-blue.svg" "$BUNDLE/nembra-logo-blue.svg"
cp "$WORK/logo-white.svg" "$BUNDLE/nembra-logo-white.svg"

# Splash picture: a white card with rounded corners, the logo and the tag line; the
# bottom strip stays free for the progress bar.
convert -size 630x387 xc:none \
  -fill white -stroke '#D5DAEA' -strokewidth 2 -draw "roundrectangle 1,1 628,385 18,18" \
  -stroke none -draw "$(cat "$WORK/logo-tagline.mvg")" \
  -font "$FONT" -pointsize 26 -fill '#5B6478' -gravity north -annotate +0+283 'Contact Angle Goniometer' \
  $STRIP PNG32:"$BUNDLE/nembra-logo-tagline.png"

convert -size 834x447 xc:none -draw "$(cat "$WORK/logo-large.mvg")" \
  -interlace PNG $STRIP PNG32:"$BUNDLE/nembra-logo.png"

# --- Application icon -------------------------------------------------------------
for size in 16 24 32 48 64 128 256; do
  convert -size "${size}x${size}" xc:none -draw "$(cat "$WORK/icon-$size.mvg")" \
    $STRIP PNG32:"$WORK/icon-$size.png"
done
node "$WORK/geometry.mjs" "$WORK" ico "$BUNDLE/nembra.ico" \
  "$WORK/icon-16.png" "$WORK/icon-24.png" "$WORK/icon-32.png" "$WORK/icon-48.png" \
  "$WORK/icon-64.png" "$WORK/icon-128.png" "$WORK/icon-256.png"

# The same icon for the desktop's icon theme (installed under share/icons/hicolor).
for size in 48 128 256; do
  mkdir -p "$HICOLOR/${size}x${size}/apps"
  cp "$WORK/icon-$size.png" "$HICOLOR/${size}x${size}/apps/nembra-contact-angle.png"
done
mkdir -p "$HICOLOR/scalable/apps"
cp "$WORK/icon.svg" "$HICOLOR/scalable/apps/nembra-contact-angle.svg"

# --- Busy animation ---------------------------------------------------------------
# Every frame is mapped onto one palette of exactly 255 colours plus the transparent
# one, so the GIF holds a single 256-entry global colour table and no local tables:
# the colours the frames need, padded with unused greys. 30 and 40 ms frames
# alternate (GIF delays are in hundredths of a second).
frames=""
for mvg in "$WORK"/spinner-*.mvg; do
  png=${mvg%.mvg}.png
  convert -size 184x184 xc:none -draw "$(cat "$mvg")" PNG32:"$png"
  n=$(basename "$mvg" .mvg | sed 's/spinner-0*//')
  delay=$(( ${n:-0} % 2 == 0 ? 3 : 4 ))
  frames="$frames -delay $delay $png"
done
# shellcheck disable=SC2086
convert "$WORK"/spinner-*.png +append -alpha off +dither -colors 255 -unique-colors "$WORK/used.png"
used=$(identify -format %w "$WORK/used.png")
convert "$WORK/used.png" \( -size 1x$((255 - used)) gradient:'#030303'-'#F8F8F8' -rotate 90 \) \
  +append -unique-colors "$WORK/palette.png"
test "$(identify -format %w "$WORK/palette.png")" -eq 255
# shellcheck disable=SC2086
convert -dispose Background $frames -loop 0 +dither -remap "$WORK/palette.png" \
  "$BUNDLE/loading-animation.gif"

# --- Placeholder pictures ---------------------------------------------------------
# Welcome picture for the analysis view: a drop on a substrate whose surface lies at
# row 810, the bottom edge of the default region of interest (480, 270, 960, 540).
convert -size 1920x810 gradient:'#F3F4F9'-'#DCE0EC' \
  \( -size 1920x270 gradient:'#3A4150'-'#262B35' \) -append \
  -draw "$(cat "$WORK/welcome-drop.mvg")" \
  -font "$FONT_BOLD" -pointsize 64 -fill '#1F2B63' -gravity north -annotate +0+96 'Nembra Contact Angle' \
  -font "$FONT" -pointsize 34 -fill '#4A5368' -annotate +0+190 'Load an image or a video, or open the camera, to begin' \
  -pointsize 30 -fill '#C9CEDB' -annotate +0+900 'Place the bottom edge of the region of interest on the substrate line' \
  -type TrueColor $STRIP PNG24:"$IMAGE/ana-screen.png"

# Idle picture of the camera windows: a camera outline and a short note.
convert -size 1920x1080 gradient:'#2A2E37'-'#1B1E24' \
  -fill none -stroke '#6B7284' -strokewidth 14 \
  -draw "roundrectangle 780,380 1140,620 36,36" \
  -draw "circle 960,500 960,578" \
  -draw "roundrectangle 880,330 1040,380 14,14" \
  -stroke none -fill '#6B7284' -draw "circle 1080,430 1080,442" \
  -font "$FONT_BOLD" -pointsize 52 -fill '#C4C9D4' -gravity north -annotate +0+700 'No live camera' \
  -font "$FONT" -pointsize 32 -fill '#8D94A5' -annotate +0+780 'Select a camera to start the live view' \
  -type TrueColor $STRIP PNG24:"$IMAGE/capture-screen.png"

# Shutter overlay, grey: its value is both colour and opacity when blended onto a
# photo's frame, so black leaves the frame as it is and white turns it white. A
# bright vignette and white viewfinder corners make the flash.
convert -size 1920x1080 radial-gradient:black-'#5A5A5A' \
  -fill white \
  -draw "rectangle 60,60 260,76" -draw "rectangle 60,60 76,260" \
  -draw "rectangle 1660,60 1860,76" -draw "rectangle 1844,60 1860,260" \
  -draw "rectangle 60,1004 260,1020" -draw "rectangle 60,820 76,1020" \
  -draw "rectangle 1660,1004 1860,1020" -draw "rectangle 1844,820 1860,1020" \
  -colorspace Gray -depth 8 -define png:color-type=0 $STRIP PNG:"$IMAGE/snapshot.png"

identify "$BUNDLE/nembra.ico" "$BUNDLE"/*.png "$IMAGE"/*.png
identify "$BUNDLE/loading-animation.gif" | head -n 2
