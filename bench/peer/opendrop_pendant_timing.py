#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Times the peer tool OpenDrop (Debian's opendrop package) on a pendant-drop picture, called
in-process as its own analysis calls it: the picture read with OpenCV, the drop and needle
features extracted (opendrop.features.extract_pendant_features), the Young-Laplace profile
fitted (opendrop.fit.young_laplace_fit) and the surface tension worked out from the needle's
width, the densities and g of the picture's info file.

    bench/peer/opendrop_pendant_timing.py PICTURE.png [PICTURE.info.json] [--runs N]

Prints the surface tension and the median wall time per picture, with and without reading
the picture, over N runs (default 20)."""
import argparse
import json
import statistics
import time
from pathlib import Path

import cv2
from opendrop.features import extract_pendant_features
from opendrop.fit import young_laplace_fit
from opendrop.geometry import Rect2


def region(box):
    x, y, w, h = box
    return Rect2(x, y, x + w - 1, y + h - 1)


def measure(image, info):
    features = extract_pendant_features(image, region(info['drop_region']), region(info['needle_region']))
    fit = young_laplace_fit(features.drop_points)
    metres_per_pixel = info['needle_width'] / features.needle_diameter
    delta = abs(info['inner_density'] - info['outer_density'])
    radius = fit.radius * metres_per_pixel
    return delta * info['gravity'] * radius ** 2 / fit.bond * 1000.0  # mN/m


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument('picture')
    parser.add_argument('info', nargs='?')
    parser.add_argument('--runs', type=int, default=20)
    args = parser.parse_args()
    picture = Path(args.picture)
    info_path = Path(args.info) if args.info else picture.with_suffix('.info.json')
    info = json.loads(info_path.read_text())

    image = cv2.imread(str(picture))
    tension = measure(image, info)  # warm-up, as the peer's own first run
    whole, fit_only = [], []
    for _ in range(args.runs):
        start = time.perf_counter()
        image = cv2.imread(str(picture))
        read = time.perf_counter()
        measure(image, info)
        end = time.perf_counter()
        whole.append(end - start)
        fit_only.append(end - read)
    print(f'surface tension {tension:.3f} mN/m')
    print(f'per picture: {statistics.median(whole) * 1000:.1f} ms with reading it, '
          f'{statistics.median(fit_only) * 1000:.1f} ms without (median of {args.runs})')


if __name__ == '__main__':
    main()
