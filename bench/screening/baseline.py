# What a capable officer scripts without the program: both files read with Python's csv
# module, names compared after upper-casing, dropping accents and collapsing blanks (word
# order kept), RFCs compared as written; every customer looked up in a dictionary of the
# extract's names and RFCs. Prints the time and how the planted persons came out, in the
# same terms as screening_bench.
#   python3 baseline.py <folder written by screening_bench>
import csv
import sys
import time
import unicodedata


def norm(s):
    s = unicodedata.normalize("NFKD", s.upper())
    s = "".join(c for c in s if not unicodedata.combining(c))
    return " ".join(s.replace(".", " ").replace(",", " ").split())


folder = sys.argv[1]
t0 = time.perf_counter()
with open(f"{folder}/Cuenta/Extracto de oficios (acumulado).csv", encoding="utf-8-sig") as f:
    rows = list(csv.reader(f))
head = rows[0]
name, rfc = head.index("Nombre"), head.index("RFC")
by_name, by_rfc = {}, {}
for i, r in enumerate(rows[1:]):
    by_name.setdefault(norm(r[name]), []).append(i)
    if r[rfc]:
        by_rfc.setdefault(r[rfc].upper(), []).append(i)
found = set()
with open(f"{folder}/cartera.csv", encoding="utf-8-sig", newline="") as f:
    reader = csv.reader(f, delimiter=";")
    next(reader)
    customers = 0
    for key, nombre, r, *_ in reader:
        customers += 1
        for i in by_name.get(norm(nombre), []) + by_rfc.get(r.upper(), []):
            found.add((key, i))
t1 = time.perf_counter()
true_total = true_found = 0
with open(f"{folder}/cartera.csv", encoding="utf-8-sig", newline="") as f:
    reader = csv.reader(f, delimiter=";")
    next(reader)
    for key, *_ in reader:
        if key.startswith("T"):
            true_total += 1
            true_found += (key, int(key[1:])) in found
print(f"baseline customers={customers} rows={len(rows) - 1} total={t1 - t0:.3f}s "
      f"matches={len(found)} planted_true_found={true_found}/{true_total}")
