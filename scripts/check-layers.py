#!/usr/bin/env python3
"""Fails when the code's folders depend on each other otherwise than docs/ARCHITECTURE.md draws.

The table between the "layers" markers of that page gives, for each folder, its front
headers (what other folders may include) and the folders it may include. Checked here:
- an #include "x/..." from folder y names a folder the table lets y include;
- it names one of x's front headers, not a header private to x;
- the folder's CMakeLists.txt declares (DEPS) exactly the folders its sources include, so
  that the build links the graph the code has;
- every folder of the tree with a CMakeLists.txt has its row, and every row its folder;
- the table itself draws layers: no folder reaches itself through the folders it may include.
Usage: check-layers.py [ROOT]
"""
import pathlib
import re
import sys

root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).parent.parent)
doc = root / "docs" / "ARCHITECTURE.md"
text = doc.read_text(encoding="utf-8")
m = re.search(r"<!-- layers -->(.*?)<!-- /layers -->", text, re.S)
if not m:
    sys.exit(f"check-layers: {doc} has no table between <!-- layers --> and <!-- /layers -->")

table = {}
for line in m.group(1).splitlines():
    cells = [c.strip() for c in line.strip().strip("|").split("|")]
    if len(cells) != 3 or not cells[0].startswith("`"):
        continue
    folder = cells[0].strip("`")
    fronts = re.findall(r"`([^`]+)`", cells[1])
    deps = set(re.findall(r"`([^`]+)`", cells[2]))
    table[folder] = (fronts, deps)

errors = []


def cycle_from(start):
    """A path of allowed includes from `start` back to itself, or None."""
    stack = [(start, [start])]
    seen = set()
    while stack:
        node, path = stack.pop()
        for nxt in sorted(table.get(node, ((), set()))[1]):
            if nxt == start:
                return path + [start]
            if nxt not in seen:
                seen.add(nxt)
                stack.append((nxt, path + [nxt]))
    return None


for folder in sorted(table):
    loop = cycle_from(folder)
    if loop:
        errors.append(f"the layer table lets {folder}/ depend on itself: {' -> '.join(loop)}")
        break

include = re.compile(r'^\s*#\s*include\s+"([a-z_]+)/([^"]+)"', re.M)
subsystem = re.compile(r"orvelo_subsystem\(\s*([a-z_]+)((?:\s+DEPS)?[^)]*)\)")
folders = sorted(p.parent.name for p in root.glob("*/CMakeLists.txt")
                 if p.parent.name not in ("tests", "tools", "bench", "cmake", "build"))
for f in folders:
    if f not in table:
        errors.append(f"{f}/ is a subsystem with no row in the layer table of {doc.name}")
for f in table:
    if not (root / f).is_dir():
        errors.append(f"the layer table names {f}/, which does not exist")

for folder, (fronts, allowed) in sorted(table.items()):
    used = set()
    for src in sorted((root / folder).rglob("*.[ch]pp")):
        rel = src.relative_to(root)
        for inc in include.finditer(src.read_text(encoding="utf-8", errors="replace")):
            to, name = inc.group(1), inc.group(2)
            if to == folder or to not in table:
                continue
            used.add(to)
            header = f"{to}/{name}"
            if to not in allowed:
                errors.append(f"{rel} includes {header}: {folder}/ may not depend on {to}/")
            elif "*" not in table[to][0] and header not in table[to][0]:
                errors.append(f"{rel} includes {header}, which is private to {to}/ "
                              f"(its front headers: {', '.join(table[to][0])})")
    cmake = root / folder / "CMakeLists.txt"
    sm = subsystem.search(cmake.read_text(encoding="utf-8")) if cmake.exists() else None
    if sm:
        declared = set(sm.group(2).replace("DEPS", " ").split())
        for d in sorted(used - declared):
            errors.append(f"{folder}/CMakeLists.txt: the code includes {d}/ but DEPS leaves it out")
        for d in sorted(declared - used):
            errors.append(f"{folder}/CMakeLists.txt: DEPS names {d}/, which the code never includes")

for e in errors:
    print(f"check-layers: {e}", file=sys.stderr)
sys.exit(1 if errors else 0)
