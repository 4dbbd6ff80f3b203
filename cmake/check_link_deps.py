#!/usr/bin/env python3
"""Checks that each engine library declares exactly the engine libraries it uses, and that it
uses none above its layer.

Usage: check_link_deps.py MANIFEST NM

MANIFEST is written at configure time (oxil_write_link_manifest). Its first line is
"root|<repository root>", the folder includes are written from; then one line per engine library,
"name|archive|folder|sources|depends|headers|rank" (a header-only library has no archive, its rank
comes from the one layer table in cmake/OxilLayers.cmake). For every library this reads the
symbols its archive leaves undefined and the symbols the other archives define (nm), and the
headers its sources and its own headers include. It fails when
  - a library takes a symbol from an engine library it does not list in DEPENDS (undeclared),
  - a library lists one in DEPENDS and takes no symbol from it (unused link),
  - a library lists one in HEADERS and includes none of its headers (unused header use),
  - a library includes a header of an engine library it reaches neither itself nor through what
    it declares (DEPENDS and HEADERS, followed as CMake follows public links),
  - a library includes another library's private header (*_local.h),
  - a library declares or includes a library of a higher layer, or has no layer.
Symbols no engine library defines (the C and C++ run-times, SDL, zlib, the sanitizers, ...)
are the system's and always allowed. A file belongs to a library as CMake has it: a source to the
library that lists it; a header to the library with a source of the same name beside it, else to
the library whose sources (or, for a header-only library, whose folder) share its folder.
"""
import os
import re
import subprocess
import sys
from collections import defaultdict

# nm symbol kinds that define a symbol once for the whole program; weak and common definitions
# (inline functions, templates, vtables of classes without a key function) are emitted by every
# user and say nothing about where a symbol comes from.
STRONG_KINDS = set("TDBRGS")
# A folder's own headers, not to be included from another folder.
PRIVATE_HEADER = re.compile(r"_local\.h$")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)
HEADER_SUFFIXES = (".h", ".def")


class Library:
    def __init__(self, line):
        name, archive, folder, sources, depends, headers, rank = line.split("|")
        self.name = name
        self.archive = archive
        self.folder = os.path.realpath(folder)
        self.sources = [os.path.realpath(s if os.path.isabs(s) else os.path.join(folder, s))
                        for s in sources.split(";") if s]
        self.depends = {d for d in depends.split(";") if d}
        self.headers = {h for h in headers.split(";") if h}
        self.rank = int(rank) if rank else None


def read_manifest(path):
    with open(path, encoding="utf-8") as f:
        lines = [line for line in f.read().splitlines() if line]
    if not lines or not lines[0].startswith("root|"):
        sys.exit(f"{path}: the first line must be root|<repository root>")
    root = os.path.realpath(lines[0].split("|", 1)[1])
    return root, {lib.name: lib for lib in map(Library, lines[1:])}


def nm_symbols(nm, archive, *flags):
    if not archive:
        return
    out = subprocess.run([nm, "-P", *flags, archive], capture_output=True, text=True, check=True).stdout
    for row in out.splitlines():
        fields = row.split()
        # Member headings ("lib.a[obj.o]:") have no kind column.
        if len(fields) >= 2 and not fields[0].endswith(":"):
            yield fields[0], fields[1]


def demangle(symbols):
    """Readable names where c++filt is at hand, the raw ones otherwise."""
    symbols = list(symbols)
    try:
        out = subprocess.run(["c++filt"], input="\n".join(symbols), capture_output=True, text=True, check=True)
    except (OSError, subprocess.CalledProcessError):
        return symbols
    return out.stdout.splitlines()


class FileOwners:
    """Which library a file of the tree belongs to."""

    def __init__(self, libs):
        self.of_source = {s: lib.name for lib in libs.values() for s in lib.sources}
        self.by_dir = defaultdict(lambda: defaultdict(int))
        for lib in libs.values():
            for s in lib.sources:
                self.by_dir[os.path.dirname(s)][lib.name] += 1
            if not lib.archive:
                self.by_dir[lib.folder][lib.name] += 1
        self.stems = {os.path.splitext(s)[0]: lib.name for lib in libs.values() for s in lib.sources}

    def owner(self, path):
        if path in self.of_source:
            return self.of_source[path]
        stem = os.path.splitext(path)[0]
        if stem in self.stems:
            return self.stems[stem]
        here = self.by_dir.get(os.path.dirname(path))
        if not here:
            return None
        # Two libraries built from one folder: the one with more of its sources there.
        return max(sorted(here), key=lambda name: here[name])

    def headers_of(self, lib):
        folders = {os.path.dirname(s) for s in lib.sources} | ({lib.folder} if not lib.archive else set())
        found = []
        for d in sorted(folders):
            for f in sorted(os.listdir(d)):
                path = os.path.join(d, f)
                if f.endswith(HEADER_SUFFIXES) and self.owner(path) == lib.name:
                    found.append(path)
        return found


def resolve(root, including_file, written):
    """The file an #include "written" names: beside the including file first, then from the root."""
    for base in (os.path.dirname(including_file), root):
        path = os.path.realpath(os.path.join(base, written))
        if os.path.isfile(path):
            return path
    return None


def included(root, owners, lib):
    """(written name, path) of every engine file the library's own files include."""
    result = set()
    for path in lib.sources + owners.headers_of(lib):
        with open(path, encoding="utf-8", errors="replace") as f:
            for written in INCLUDE.findall(f.read()):
                target = resolve(root, path, written)
                if target:
                    result.add((written, target))
    return result


def reachable(libs, lib):
    """The libraries whose headers a library sees: what it declares and, through that, what those declare."""
    seen, todo = set(), list(lib.depends | lib.headers)
    while todo:
        name = todo.pop()
        if name in seen or name not in libs:
            continue
        seen.add(name)
        todo.extend(libs[name].depends | libs[name].headers)
    return seen


def check(root, libs, nm):
    definer = {}
    for lib in libs.values():
        for symbol, kind in nm_symbols(nm, lib.archive, "--defined-only"):
            if kind in STRONG_KINDS:
                definer.setdefault(symbol, lib.name)
    owners = FileOwners(libs)

    faults = []
    for lib in sorted(libs.values(), key=lambda l: l.name):
        taken = defaultdict(set)
        for symbol, _ in nm_symbols(nm, lib.archive, "--undefined-only"):
            source = definer.get(symbol)
            if source and source != lib.name:
                taken[source].add(symbol)
        for source in sorted(set(taken) - lib.depends):
            names = sorted(demangle(taken[source]))
            shown = ", ".join(names[:5]) + (", ..." if len(names) > 5 else "")
            faults.append(f"{lib.name}: uses {len(names)} symbols of {source}, which it does not declare ({shown})")
        for dep in sorted(d for d in lib.depends - set(taken) if d in libs and libs[d].archive):
            faults.append(f"{lib.name}: declares {dep} but uses none of its symbols")
        for dep in sorted(d for d in lib.depends if d in libs and not libs[d].archive):
            faults.append(f"{lib.name}: declares the header-only {dep} in DEPENDS instead of HEADERS")

        includes = {(written, owners.owner(path)) for written, path in included(root, owners, lib)}
        includes = {(written, owner) for written, owner in includes if owner not in (None, lib.name)}
        for dep in sorted(lib.headers - {owner for _, owner in includes}):
            faults.append(f"{lib.name}: declares the headers of {dep} but includes none of them")
        seen = reachable(libs, lib)
        for written, owner in sorted(includes):
            if PRIVATE_HEADER.search(written):
                faults.append(f"{lib.name}: includes {written}, a header private to {owner}")
            elif owner not in seen:
                faults.append(f"{lib.name}: includes {written} of {owner}, which it declares neither in "
                              "DEPENDS nor in HEADERS")

        for dep in sorted((lib.depends | lib.headers) - set(libs)):
            faults.append(f"{lib.name}: declares {dep}, which is not an engine library")
        if lib.rank is None:
            faults.append(f"{lib.name}: has no layer (cmake/OxilLayers.cmake)")
            continue
        edges = {(dep, "declares") for dep in lib.depends | lib.headers if dep in libs}
        edges |= {(owner, f"includes {written} of") for written, owner in includes}
        for dep, how in sorted(edges):
            if libs[dep].rank is not None and libs[dep].rank > lib.rank:
                faults.append(f"{lib.name} (layer {lib.rank}): {how} {dep}, a higher layer ({libs[dep].rank})")
    return faults


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    root, libs = read_manifest(sys.argv[1])
    faults = check(root, libs, sys.argv[2])
    for fault in faults:
        print(fault)
    print(f"{len(libs)} engine libraries checked, {len(faults)} faults")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
