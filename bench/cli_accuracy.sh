#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# True against measured values on ground-truth drops, through nembra-ca:
# contact angles from 10 to 170 degrees and pendant drops with B from 0.15 to 0.34.
# Usage: bench/cli_accuracy.sh [path/to/nembra-ca]   (needs jq)
set -eu
CLI=${1:-build/release/bin/nembra-ca}
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

# Runs the analysis a sidecar describes and prints the JSON line of frame 0.
measure() { # sidecar picture [extra synth options...]
    "$CLI" analyse "$2" --format jsonl $(jq -r '."analyse arguments"' "$1")
}

echo "Sessile drops, 1920 x 1080 (sharp; and blurred sigma 1.5 + noise sigma 3 + tilt 1 degree)"
echo "| true angle | base px | measured | error | measured (blur, noise, tilt) | error |"
echo "|---:|---:|---:|---:|---:|---:|"
for angle in 10 20 30 40 50 60 70 80 90 100 110 120 130 140 150 160 170; do
    # Sphere radius at most 300 px so that even 170 degrees fits the picture.
    base=$(awk -v a="$angle" 'BEGIN { s = sin(a * 3.14159265358979 / 180); b = 600 * s; if (a <= 90 || b > 600) b = 600; printf "%.1f", b }')
    "$CLI" synth contact --angle "$angle" --base-width "$base" --output "$WORK/s.png" --force
    "$CLI" synth contact --angle "$angle" --base-width "$base" --blur 1.5 --noise 3 --tilt 1 --output "$WORK/n.png" --force
    a=$(measure "$WORK/s.json" "$WORK/s.png" | jq -r 'if .error then .error else .average_angle end')
    b=$(measure "$WORK/n.json" "$WORK/n.png" | jq -r 'if .error then .error else .average_angle end')
    awk -v t="$angle" -v w="$base" -v a="$a" -v b="$b" 'BEGIN {
        ea = (a ~ /^-?[0-9.]+$/) ? sprintf("%+.2f", a - t) : "-";
        eb = (b ~ /^-?[0-9.]+$/) ? sprintf("%+.2f", b - t) : "-";
        printf "| %s | %s | %s | %s | %s | %s |\n", t, w, a, ea, b, eb }'
done

echo
echo "Pendant drops, apex radius 150 px, 0.01 mm per pixel, water in air (0.998 / 0.00126 g/mL)"
echo "| true B | true mN/m | measured mN/m | error % | best b | best rad | rmse px |"
echo "|---:|---:|---:|---:|---:|---:|---:|"
for b in 0.15 0.175 0.20 0.225 0.25 0.275 0.30 0.325 0.34; do
    "$CLI" synth pendant --b "$b" --apex-radius 150 --output "$WORK/p.png" --force
    truth=$(jq -r '.frames[0]."surface tension"' "$WORK/p.json")
    measure "$WORK/p.json" "$WORK/p.png" | jq -r --arg b "$b" --argjson t "$truth" '
        if .error then "| \($b) | \($t * 100 | round / 100) | \(.error) | - | - | - | - |"
        else "| \($b) | \($t * 100 | round / 100) | \(."surface tension" * 100 | round / 100) | \((."surface tension" - $t) / $t * 10000 | round / 100) | \(."best b") | \(."best rad" * 1000 | round / 1000) | \(.rmse * 1000 | round / 1000) |" end'
done
