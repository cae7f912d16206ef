#!/usr/bin/env python3
"""Reads every #include of the tree and fails when a folder includes from a folder above it.

The layers, from the bottom up, are LAYERS (README.md, "Layout"). An include of a header in the
same folder or a lower one is fine; one reaching up is named with its file. `--graph` also prints
how many includes go from each folder to each lower one.
"""
import collections
import os
import re
import sys

LAYERS = [
    'platform/win', 'platform/sim', 'platform/devices', 'ui', 'platform/hostsdk',
    'src/cardmodel', 'src/conversion', 'src/driver', 'src/card', 'src/outputpath', 'src/ipstream',
    'src/testpattern', 'src/boardsettings', 'src/output', 'src/host',
    'apps/orvik-card', 'apps/orvik-host', 'apps/orvik-nub',
]
RANK = {layer: i for i, layer in enumerate(LAYERS)}
# "card/vexo_card.h" resolves against src/ or platform/; a bare name against the file's own folder
# or, through a library's include folder, the lowest folder that has a header of that name.
INCLUDE_ROOTS = ('src/', 'platform/', '')


def layer_of(path):
    return next((layer for layer in LAYERS if path.startswith(layer + '/')), None)


def source_files(layer):
    for root, _, files in os.walk(layer):
        for name in files:
            if name.endswith(('.cpp', '.h')):
                yield root, os.path.join(root, name)


def headers_by_name():
    folders = collections.defaultdict(set)
    for layer in LAYERS:
        for _, path in source_files(layer):
            if path.endswith('.h'):
                folders[os.path.basename(path)].add(layer)
    return folders


def included_layer(layer, folder, include, headers):
    for root in INCLUDE_ROOTS:
        if os.path.exists(root + include):
            return layer_of(root + include)
    if os.path.exists(os.path.join(folder, include)):
        return layer
    owners = headers.get(os.path.basename(include))
    if not owners:
        return None  # a system or third-party header
    return layer if layer in owners else min(owners, key=RANK.get)


def main():
    os.chdir(os.path.join(os.path.dirname(os.path.abspath(__file__)), '..'))
    headers = headers_by_name()
    edges = collections.Counter()
    upward = []
    for layer in LAYERS:
        for folder, path in source_files(layer):
            text = open(path, encoding='utf-8', errors='replace').read()
            for include in re.findall(r'#include "([^"]+)"', text):
                target = included_layer(layer, folder, include, headers)
                if target is None or target == layer:
                    continue
                edges[(layer, target)] += 1
                if RANK[target] > RANK[layer]:
                    upward.append((path, include, target))
    if '--graph' in sys.argv:
        for (source, target), count in sorted(edges.items(),
                                              key=lambda e: (RANK[e[0][0]], RANK[e[0][1]])):
            print(f'{source} -> {target}: {count} includes')
    for path, include, target in upward:
        print(f'{path}: includes "{include}" from {target}, a layer above it', file=sys.stderr)
    print(f'layers: {sum(edges.values())} includes across folders, {len(upward)} reaching up')
    return 1 if upward else 0


if __name__ == '__main__':
    sys.exit(main())
