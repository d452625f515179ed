#!/usr/bin/env python3
"""Checks that the static libraries of src/ link as a DAG, after a build.

Every symbol a library leaves undefined must be defined in the library itself, in a library it
names (directly or through those it names), or outside src/ (system and package libraries). A
library that reaches a library it does not name, or libraries that name each other round in a
cycle, fail the check: the link line would then need a library twice.

The dependencies come from CMake's own graph (cmake --graphviz), the symbols from nm.

    scripts/check_link_dag.py [BUILD_DIR]      # default build
"""

import collections
import glob
import os
import re
import subprocess
import sys
import tempfile


def target_graph(build_dir):
    """{target: {target it links}} from CMake's dependency graph of the build."""
    with tempfile.TemporaryDirectory() as tmp:
        dot = os.path.join(tmp, 'graph.dot')
        subprocess.run(['cmake', f'--graphviz={dot}', '.'], cwd=build_dir, check=True, capture_output=True)
        text = open(dot, encoding='utf-8').read()
    names = dict(re.findall(r'"(node\d+)" \[ label = "([^"]+)"', text))
    graph = collections.defaultdict(set)
    for a, b in re.findall(r'"(node\d+)" -> "(node\d+)"', text):
        graph[names[a]].add(names[b])
    return graph, set(names.values())


def reach(graph, start):
    seen, stack = set(), [start]
    while stack:
        for nxt in graph.get(stack.pop(), ()):
            if nxt not in seen:
                seen.add(nxt)
                stack.append(nxt)
    return seen


def symbols(archive, *flags):
    out = subprocess.run(['nm', '-C', *flags, archive], capture_output=True, text=True, check=True).stdout
    return out.splitlines()


def main():
    build_dir = sys.argv[1] if len(sys.argv) > 1 else 'build'
    graph, targets = target_graph(build_dir)
    # Archives of targets the build still has (a renamed library leaves its old archive behind).
    libraries = {}
    for path in glob.glob(os.path.join(build_dir, 'src', 'lib*.a')):
        name = os.path.basename(path)[3:-2]
        if name in targets:
            libraries[name] = path

    defined_by = {}
    for name, path in libraries.items():
        for line in symbols(path, '--defined-only', '-g'):
            parts = line.split(' ', 2)
            if len(parts) == 3 and parts[1] in 'TDBRVWu':
                defined_by.setdefault(parts[2], set()).add(name)

    faults = []
    for name in sorted(libraries):
        if name in reach(graph, name):
            faults.append(f'{name} is in a cycle of libraries')
        reachable = reach(graph, name) | {name}
        missing = collections.defaultdict(int)
        for line in symbols(libraries[name], '-u'):
            symbol = line.strip()[2:].strip()
            owners = defined_by.get(symbol)
            if owners and not owners & reachable:
                missing[min(owners)] += 1
        for owner, count in sorted(missing.items()):
            faults.append(f'{name} uses {count} symbol(s) of {owner}, which it does not name')

    for fault in faults:
        print(f'check_link_dag: {fault}')
    print(f'check_link_dag: {len(libraries)} libraries, {len(faults)} faults')
    return 1 if faults else 0


if __name__ == '__main__':
    sys.exit(main())
