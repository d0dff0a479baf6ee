# Compares two «Coincidencias» files of the same screening (any version's columns) by what
# names a match: level, customer key and the letter row (its notice column numbers the
# benchmark's extract rows). Prints how many each holds, how many differ, and how the planted
# customers came out in the first: "T<row>" is the person of that row, "H<row>" a homonym.
#   python3 compare.py <file> <baseline file>
import csv
import sys


def matches(path):
    with open(path, encoding="utf-8-sig", newline="") as f:
        rows = csv.reader(f)
        head = next(rows)
        level, key, row = head.index("Nivel"), head.index("Clave de cliente"), head.index("ID aviso")
        return {(r[level], r[key], r[row]) for r in rows}


ours, theirs = matches(sys.argv[1]), matches(sys.argv[2])
found = {(k, row) for lvl, k, row in ours if lvl != "Homónimo"}
true_found = sum(1 for k, row in found if k.startswith("T") and k[1:] == row)
homonym_exact = sum(1 for lvl, k, row in ours if lvl == "Coincidencia exacta" and k.startswith("H") and k[1:] == row)
homonym_task = sum(1 for lvl, k, row in ours if lvl != "Homónimo" and k.startswith("H") and k[1:] == row)
print(f"matches={len(ours)} baseline={len(theirs)} only_here={len(ours - theirs)} "
      f"only_baseline={len(theirs - ours)} planted_true_found={true_found} "
      f"planted_homonyms_exact={homonym_exact} planted_homonyms_not_homonym={homonym_task}")
