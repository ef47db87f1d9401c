#!/usr/bin/env python3
"""Checks that each library includes and links only the libraries below it.

The order is the README's list of libraries (an indented block of "<folder or file prefix>  <library>"
lines under "The libraries, lowest first"). Every source file of the code folders belongs to the
library whose prefix is the longest that matches its path; an `#include "..."` of a file of the tree
that belongs to a later library, or a `target_link_libraries` of a code folder naming a later library,
is an upward reach and fails the check.

Usage: check-layering.py <source tree>
"""

import os
import re
import sys

# Upward includes and links allowed for now: (file, included header) and (library, linked library) pairs.
# Each must still be there, so that the lists only shrink.
KNOWN_UPWARD_INCLUDES = set()
KNOWN_UPWARD_LINKS = set()

# Folders that hold no library's sources.
NOT_LIBRARIES = {"tests", "bench", "fuzz", "tools", "scripts", "romsrc"}
SOURCE_SUFFIXES = (".cpp", ".h", ".c")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)
LINK = re.compile(r"target_link_libraries\s*\(\s*(\S+)([^)]*)\)", re.DOTALL)


def read_order(root):
    """The README's libraries, lowest first: a list of (prefix, library)."""
    with open(os.path.join(root, "README.md"), encoding="utf-8") as readme:
        lines = readme.read().splitlines()
    start = next((i for i, line in enumerate(lines) if line.startswith("The libraries, lowest first")), None)
    if start is None:
        sys.exit("README.md: no list of the libraries, lowest first")
    i = start
    while i < len(lines) and not lines[i].startswith("    "):
        i += 1
    order = []
    while i < len(lines) and lines[i].startswith("    "):
        fields = lines[i].split()
        if len(fields) < 2 or not fields[1].startswith("veltor_"):
            sys.exit("README.md: not a '<prefix> <library>' line: " + lines[i])
        order.append((fields[0], fields[1]))
        i += 1
    if not order:
        sys.exit("README.md: the list of libraries is empty")
    return order


def library_of(path, order):
    """The index in `order` of the library that `path` (relative to the tree) belongs to, or None."""
    best = None
    for index, (prefix, _) in enumerate(order):
        if path.startswith(prefix) and (best is None or len(prefix) > len(order[best][0])):
            best = index
    return best


def code_files(root):
    for folder in sorted(os.listdir(root)):
        top = os.path.join(root, folder)
        if folder.startswith((".", "build")) or folder in NOT_LIBRARIES or not os.path.isdir(top):
            continue
        for directory, subdirectories, files in os.walk(top):
            subdirectories.sort()
            for name in sorted(files):
                if name.endswith(SOURCE_SUFFIXES) or name == "CMakeLists.txt":
                    yield os.path.relpath(os.path.join(directory, name), root).replace(os.sep, "/")


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    root = sys.argv[1]
    order = read_order(root)
    rank = {library: index for index, (_, library) in enumerate(order)}
    faults = []
    seen_includes = set()
    seen_links = set()
    for path in code_files(root):
        own = library_of(path, order)
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as source:
            text = source.read()
        if path.endswith("CMakeLists.txt"):
            for target, linked in LINK.findall(text):
                if target not in rank:
                    continue
                for other in re.findall(r"\bveltor_\w+", linked):
                    if other in rank and rank[other] > rank[target]:
                        if (target, other) in KNOWN_UPWARD_LINKS:
                            seen_links.add((target, other))
                        else:
                            faults.append(f"{path}: {target} links {other}, a library above it")
            continue
        if own is None:
            faults.append(f"{path}: belongs to no library of the README's list")
            continue
        for included in INCLUDE.findall(text):
            if not os.path.isfile(os.path.join(root, included)):
                continue  # a system or generated header
            other = library_of(included, order)
            if other is None or other <= own:
                continue
            if (path, included) in KNOWN_UPWARD_INCLUDES:
                seen_includes.add((path, included))
            else:
                faults.append(f"{path}: includes {included} of {order[other][1]}, above {order[own][1]}")
    for path, included in sorted(KNOWN_UPWARD_INCLUDES - seen_includes):
        faults.append(f"{path} no longer includes {included}: take it off the known upward includes")
    for target, other in sorted(KNOWN_UPWARD_LINKS - seen_links):
        faults.append(f"{target} no longer links {other}: take it off the known upward links")
    for fault in faults:
        print(fault)
    if faults:
        print(f"{len(faults)} upward reaches; see the README's list of libraries")
        return 1
    print(f"{len(order)} libraries link and include only downward")
    return 0


if __name__ == "__main__":
    sys.exit(main())
