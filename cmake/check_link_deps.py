#!/usr/bin/env python3
"""Checks that each engine library declares exactly the engine libraries it uses.

Usage: check_link_deps.py MANIFEST NM

MANIFEST is written at configure time (oxil_write_link_manifest): one line per engine library,
"name|archive|folder|sources|depends|headers". For every library this reads the symbols its
archive leaves undefined and the symbols the other archives define (nm), and the headers its
sources include. It fails when
  - a library takes a symbol from an engine library it does not list in DEPENDS (undeclared),
  - a library lists one in DEPENDS and takes no symbol from it (unused link),
  - a library lists one in HEADERS and includes none of its headers (unused header use),
  - a library includes another library's private header (*_local.h).
Symbols no engine library defines (the C and C++ run-times, SDL, zlib, the sanitizers, ...)
are the system's and always allowed.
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


class Library:
    def __init__(self, line):
        name, archive, folder, sources, depends, headers = line.split("|")
        self.name = name
        self.archive = archive
        self.folder = folder
        self.sources = [s if os.path.isabs(s) else os.path.join(folder, s)
                        for s in sources.split(";") if s]
        self.depends = {d for d in depends.split(";") if d}
        self.headers = {h for h in headers.split(";") if h}


def nm_symbols(nm, archive, *flags):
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


def source_dirs(lib):
    return {os.path.dirname(os.path.realpath(s)) for s in lib.sources}


def included_headers(lib):
    """The headers (as written, from the repository root) that the library's sources and headers include."""
    files = set(lib.sources)
    for d in source_dirs(lib):
        files.update(os.path.join(d, f) for f in os.listdir(d) if f.endswith((".h", ".def")))
    headers = set()
    for path in files:
        with open(path, encoding="utf-8", errors="replace") as f:
            headers.update(INCLUDE.findall(f.read()))
    return headers


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    manifest, nm = sys.argv[1], sys.argv[2]
    root = os.path.dirname(os.path.dirname(os.path.realpath(__file__)))
    with open(manifest, encoding="utf-8") as f:
        libs = {lib.name: lib for lib in map(Library, filter(None, f.read().splitlines()))}

    definer = {}
    for lib in libs.values():
        for symbol, kind in nm_symbols(nm, lib.archive, "--defined-only"):
            if kind in STRONG_KINDS:
                definer.setdefault(symbol, lib.name)
    owner_of_dir = {d: lib.name for lib in libs.values() for d in source_dirs(lib)}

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
        for dep in sorted(lib.depends - set(taken)):
            faults.append(f"{lib.name}: declares {dep} but uses none of its symbols")
        headers = included_headers(lib)
        owners = {h: owner_of_dir.get(os.path.realpath(os.path.join(root, os.path.dirname(h)))) for h in headers}
        for dep in sorted(lib.headers - set(owners.values())):
            faults.append(f"{lib.name}: declares the headers of {dep} but includes none of them")
        for header in sorted(h for h, owner in owners.items() if owner not in (None, lib.name)):
            if PRIVATE_HEADER.search(header):
                faults.append(f"{lib.name}: includes {header}, a header private to {owners[header]}")
        for dep in sorted((lib.depends | lib.headers) - set(libs)):
            faults.append(f"{lib.name}: declares {dep}, which is not an engine library")

    for fault in faults:
        print(fault)
    print(f"{len(libs)} engine libraries checked, {len(faults)} faults")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
