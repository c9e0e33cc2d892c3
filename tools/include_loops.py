#!/usr/bin/env python3
"""Lists the include edges between the sub-folders of each layer of the source tree
(src/game/race -> src/game/state, src/content -> src/content/world, ...) and fails
when they make a loop: within a layer, includes between its folders go one way.

A layer is a folder directly under SRC; its own files are one folder of it, each
folder below another. Only quoted includes naming a file of the same layer
("game/state/coins.h") count.

Usage: include_loops.py [--list] SRC
Exit status: 0 no loop, 1 a loop (each printed with the includes that make it),
2 bad usage.
"""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)
SOURCES = ('.h', '.hpp', '.cpp', '.cc')


def edges_of(src):
    """{layer: {(from, to): [(file, line), ...]}} for includes between folders."""
    layers = {}
    for layer in sorted(os.listdir(src)):
        top = os.path.join(src, layer)
        if not os.path.isdir(top):
            continue
        edges = {}
        for folder, _, files in os.walk(top):
            here = os.path.relpath(folder, src).replace(os.sep, '/')
            for name in sorted(files):
                if not name.endswith(SOURCES):
                    continue
                path = os.path.join(folder, name)
                with open(path, encoding='utf-8', errors='replace') as f:
                    text = f.read()
                for m in INCLUDE.finditer(text):
                    target = m.group(1)
                    if not target.startswith(layer + '/'):
                        continue
                    there = os.path.dirname(target)
                    if there == here:
                        continue
                    line = text.count('\n', 0, m.start()) + 1
                    where = os.path.relpath(path, src).replace(os.sep, '/')
                    edges.setdefault((here, there), []).append((where, line, target))
        layers[layer] = edges
    return layers


def loops(edges):
    """The strongly connected groups of more than one folder (Tarjan)."""
    graph = {}
    for a, b in edges:
        graph.setdefault(a, set()).add(b)
        graph.setdefault(b, set())
    index, low, stack, on, groups = {}, {}, [], set(), []

    def visit(v):
        index[v] = low[v] = len(index)
        stack.append(v)
        on.add(v)
        for w in sorted(graph[v]):
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            group = []
            while True:
                w = stack.pop()
                on.discard(w)
                group.append(w)
                if w == v:
                    break
            if len(group) > 1:
                groups.append(sorted(group))

    for v in sorted(graph):
        if v not in index:
            visit(v)
    return groups


def main(argv):
    args = [a for a in argv if a != '--list']
    if len(args) != 1 or not os.path.isdir(args[0]):
        print(__doc__.strip(), file=sys.stderr)
        return 2
    found = 0
    for layer, edges in edges_of(args[0]).items():
        if '--list' in argv:
            for (a, b), where in sorted(edges.items()):
                print(f'{a} -> {b} ({len(where)} include{"s" if len(where) > 1 else ""})')
        for group in loops(edges):
            found += 1
            print('loop: ' + ' <-> '.join(group))
            for (a, b), where in sorted(edges.items()):
                if a in group and b in group:
                    for path, line, target in where:
                        print(f'    {path}:{line} includes "{target}"')
    if found:
        print(f'{found} include loop{"s" if found > 1 else ""} between sub-folders of a layer')
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
