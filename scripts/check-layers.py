#!/usr/bin/env python3
"""Checks that the library's layers link downward only.

Include roots stop a layer from including what lies above it; this stops it from calling
it: every symbol a layer's objects use must be defined by the layer itself, by a layer below
it, or outside the library. Reads the manifest CMake writes (one line per layer:
name, direct dependencies, object files, separated by tabs; lists by ';').
Exit 0 when every layer links downward; 1 with the offending references otherwise.
"""
import subprocess
import sys


def symbols(objects, undefined):
    args = ["nm", "-P", "--undefined-only" if undefined else "--defined-only"]
    out = subprocess.run(args + objects, check=True, capture_output=True, text=True).stdout
    found = set()
    for line in out.splitlines():
        parts = line.split()
        # "name type [value size]"; object headers ("file.o:") end with a colon.
        if len(parts) < 2 or parts[0].endswith(":"):
            continue
        if undefined or parts[1] not in "bdrtn":  # lower case: local symbols
            found.add(parts[0])
    return found


def demangle(name):
    out = subprocess.run(["c++filt", name], capture_output=True, text=True).stdout.strip()
    return out or name


def main(manifest):
    layers = []
    with open(manifest) as f:
        for line in f:
            line = line.rstrip("\n")
            if not line:
                continue
            name, deps, objects = line.split("\t")
            layers.append((name, [d for d in deps.split(";") if d],
                           [o for o in objects.split(";") if o]))
    depends = {name: deps for name, deps, _ in layers}

    def below(name, seen=None):
        seen = set() if seen is None else seen
        for dep in depends[name]:
            if dep not in seen:
                seen.add(dep)
                below(dep, seen)
        return seen

    defined = {name: symbols(objs, False) if objs else set() for name, _, objs in layers}
    owner = {}
    for name, _, _ in layers:
        for sym in defined[name]:
            owner.setdefault(sym, name)
    problems = []
    for name, _, objs in layers:
        if not objs:
            continue
        allowed = below(name) | {name}
        for sym in sorted(symbols(objs, True)):
            if sym in defined[name]:
                continue
            if any(sym in defined[layer] for layer in allowed):
                continue
            if sym in owner:
                problems.append(f"{name} uses {demangle(sym)} defined in {owner[sym]}")
    for p in problems:
        print(p)
    print(f"layers: {len(layers)} checked, {len(problems)} upward references")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
