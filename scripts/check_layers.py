#!/usr/bin/env python3
"""Checks that every source file under src/ includes only its own layer or layers below it.

The layer order is src/LAYERS (bottom to top, one layer per line). A file belongs to the layer of
the longest entry that names its folder (or, for a single file placed apart from its folder, its
path without the extension). Only `#include "..."` lines that name files of src/ count: an include
is looked up beside the including file, then under src/; `generated_settings/...` names the
generated settings records, which the LAYERS file places like any folder. Angle-bracket includes
and files outside src/ are not looked at.

Upward includes known today are listed in src/LAYERS.exceptions (`file -> included/file`, both
relative to src/). The check fails on an upward include not listed there, on a listed one that no
longer occurs (so the list only shrinks), and on a source file that no layer names.

    scripts/check_layers.py                 # check, exit 1 on a fault
    scripts/check_layers.py --list          # print every upward include in the exceptions format
    scripts/check_layers.py --root DIR      # check another tree (DIR/src, DIR/src/LAYERS, ...)
"""

import argparse
import os
import re
import sys

SOURCE_EXTENSIONS = ('.h', '.hpp', '.hh', '.inl', '.c', '.cc', '.cpp', '.cxx', '.cu', '.cuh')
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


def read_layers(path):
    """Returns ([layer line], {entry: (layer, place on its line, unit)}); layers count from 1 at the
    bottom. Folders joined with '+' build into one library and form one unit."""
    lines, entries = [], {}
    with open(path, encoding='utf-8') as f:
        for number, line in enumerate(f, 1):
            words = line.split('#', 1)[0].split()
            if not words:
                continue
            lines.append(' '.join(words))
            for place, word in enumerate(words):
                for entry in word.split('+'):
                    entry = entry.strip('/')
                    if entry in entries:
                        raise SystemExit(f'{path}:{number}: {entry} is already in layer {entries[entry][0]}')
                    entries[entry] = (len(lines), place, word)
    return lines, entries


def read_exceptions(path):
    """Returns {(file, included): line number}; a missing file is an empty list."""
    exceptions = {}
    if not os.path.exists(path):
        return exceptions
    with open(path, encoding='utf-8') as f:
        for number, line in enumerate(f, 1):
            text = line.split('#', 1)[0].strip()
            if not text:
                continue
            parts = [p.strip() for p in text.split('->')]
            if len(parts) != 2 or not all(parts):
                raise SystemExit(f'{path}:{number}: expected "file -> included/file"')
            exceptions[(parts[0], parts[1])] = number
    return exceptions


def entry_of(path, entries):
    """The entry of src/LAYERS that names a path relative to src/ (the longest), or None."""
    stem = os.path.splitext(path)[0]
    best = None
    for entry in entries:
        if (path.startswith(entry + '/') or stem == entry) and (best is None or len(entry) > len(best)):
            best = entry
    return best


def cycles(edges):
    """The strongly connected sets of more than one entry in {entry: {entry}} (Tarjan)."""
    index, low, stack, on_stack, found = {}, {}, [], set(), []

    def visit(node):
        index[node] = low[node] = len(index)
        stack.append(node)
        on_stack.add(node)
        for other in sorted(edges.get(node, ())):
            if other not in index:
                visit(other)
                low[node] = min(low[node], low[other])
            elif other in on_stack:
                low[node] = min(low[node], index[other])
        if low[node] == index[node]:
            members = []
            while True:
                member = stack.pop()
                on_stack.discard(member)
                members.append(member)
                if member == node:
                    break
            if len(members) > 1:
                found.append(sorted(members))

    for node in sorted(edges):
        if node not in index:
            visit(node)
    return found


def source_files(src):
    for folder, dirs, files in os.walk(src):
        dirs.sort()
        for name in sorted(files):
            if name.endswith(SOURCE_EXTENSIONS):
                yield os.path.relpath(os.path.join(folder, name), src).replace(os.sep, '/')


def resolve(src, including, name, entries):
    """The src-relative path an include names, or None when it is not a file of src/."""
    beside = os.path.normpath(os.path.join(os.path.dirname(including), name)).replace(os.sep, '/')
    if not beside.startswith('../') and os.path.isfile(os.path.join(src, beside)):
        return beside
    name = os.path.normpath(name).replace(os.sep, '/')
    if name.startswith('../'):
        return None
    if os.path.isfile(os.path.join(src, name)):
        return name
    # Generated files (the settings records) are not in the tree but have a layer of their own.
    first = name.split('/', 1)[0]
    if '/' in name and first in entries and not os.path.isdir(os.path.join(src, first)):
        return name
    return None


def check(root):
    """Returns (report lines, fault count, includes to list as exceptions).

    Units of one layer may include each other, but not round in a cycle: of the includes that
    close a cycle, --list names those from a unit to one later on its line."""
    src = os.path.join(root, 'src')
    layers, entries = read_layers(os.path.join(src, 'LAYERS'))
    exceptions = read_exceptions(os.path.join(src, 'LAYERS.exceptions'))
    report, upward, seen = [], [], set()
    sideways = {}  # (entry, entry) of one layer -> [(path, line, included)]
    faults = files = includes = 0
    for path in source_files(src):
        files += 1
        own = entry_of(path, entries)
        if own is None:
            report.append(f'src/{path}: in no layer of src/LAYERS')
            faults += 1
            continue
        with open(os.path.join(src, path), encoding='utf-8', errors='replace') as f:
            for number, line in enumerate(f, 1):
                match = INCLUDE.match(line)
                if not match:
                    continue
                included = resolve(src, path, match.group(1), entries)
                if included is None:
                    continue
                includes += 1
                other = entry_of(included, entries)
                if other is None or entries[other][2] == entries[own][2] or entries[other][0] < entries[own][0]:
                    continue
                if (path, included) in exceptions:
                    seen.add((path, included))
                    continue
                if entries[other][0] == entries[own][0]:
                    sideways.setdefault((entries[own][2], entries[other][2]), []).append((path, number, included))
                    continue
                upward.append(f'{path} -> {included}')
                report.append(f'src/{path}:{number} includes {included} '
                              f'(layer {entries[other][0]} > {entries[own][0]})')
                faults += 1
    place = {unit: at for _, at, unit in entries.values()}
    edges = {}
    for own, other in sideways:
        edges.setdefault(own, set()).add(other)
    for members in cycles(edges):
        report.append(f'src/LAYERS: {", ".join(members)} include each other in a cycle:')
        for (own, other), found in sorted(sideways.items()):
            if own in members and other in members:
                for path, number, included in found:
                    report.append(f'  src/{path}:{number} includes {included}')
                    if place[own] < place[other]:
                        upward.append(f'{path} -> {included}')
        faults += 1
    for (path, included), number in sorted(exceptions.items(), key=lambda item: item[1]):
        if (path, included) not in seen:
            report.append(f'src/LAYERS.exceptions:{number}: {path} -> {included} no longer occurs; '
                          'remove the line')
            faults += 1
    report.append(f'check_layers: {len(layers)} layers, {files} files, {includes} includes of src/, '
                  f'{len(seen)} upward includes listed as exceptions, {faults} faults')
    return report, faults, upward + [f'{path} -> {included}' for path, included in seen]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n\n')[0])
    parser.add_argument('--root', default=os.path.join(os.path.dirname(os.path.abspath(__file__)), '..'))
    parser.add_argument('--list', action='store_true', help='print every upward include and exit')
    args = parser.parse_args()
    report, faults, upward = check(os.path.normpath(args.root))
    if args.list:
        print('\n'.join(sorted(set(upward))))
        return 0
    print('\n'.join(report))
    return 1 if faults else 0


if __name__ == '__main__':
    sys.exit(main())
