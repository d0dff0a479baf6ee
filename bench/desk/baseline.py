"""What an officer without the desk does: the accumulated extract opened by a script that
reads it whole, for the newest letters and for a name typed without accents. Same files as
the desk's benchmark, same queries."""
import csv
import sys
import time
import unicodedata


def fold(s):
    return "".join(c for c in unicodedata.normalize("NFD", s.upper()) if not unicodedata.combining(c))


def main():
    path = sys.argv[1] + "/destino/Banco Prueba/Extracto de oficios (acumulado).csv"
    started = time.time()
    with open(path, encoding="utf-8-sig", newline="") as f:
        rows = list(csv.DictReader(f))
    letters = []
    seen = set()
    for r in reversed(rows):
        if r["Archivo"] not in seen:
            seen.add(r["Archivo"])
            letters.append(r["Archivo"])
            if len(letters) == 20:
                break
    print(f"baseline (Python csv over the accumulated extract): newest 20 letters {(time.time() - started) * 1000:.0f} ms")
    for query in ("gonzalez", "muñ pe", "jose cast"):
        words = fold(query).split()
        started = time.time()
        with open(path, encoding="utf-8-sig", newline="") as f:
            hits = [r for r in csv.DictReader(f)
                    if all(any(w.startswith(q) for w in fold(r["Nombre"]).split()) for q in words)]
        print(f"baseline search «{query}»: {(time.time() - started) * 1000:.0f} ms ({len(hits)} hits)")


main()
