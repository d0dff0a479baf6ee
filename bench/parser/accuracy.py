#!/usr/bin/env python3
"""Accuracy of the oficio parser over the development letters.

Runs oficio-parse on every letter text (clean and OCR-damaged) and compares its records
with the letter's ground truth: persons, RFC, CURP and birth date per person; letter
number, date and action per letter. Prints precision and recall per field.

usage: accuracy.py OFICIO_PARSE LETTERS_FOLDER [--details]
"""
import json
import pathlib
import subprocess
import sys
import unicodedata


def norm(name):
    s = "".join(c for c in unicodedata.normalize("NFD", name.upper())
                if unicodedata.category(c) != "Mn")
    return "".join(c for c in s if c.isalnum())


class Score:
    def __init__(self):
        self.tp = self.pred = self.gold = 0

    def add(self, pred, gold, ok):
        self.pred += bool(pred)
        self.gold += bool(gold)
        self.tp += bool(pred) and bool(gold) and ok

    def text(self):
        p = self.tp / self.pred if self.pred else 1.0
        r = self.tp / self.gold if self.gold else 1.0
        f = 2 * p * r / (p + r) if p + r else 0.0
        return f"P {p:5.3f}  R {r:5.3f}  F1 {f:5.3f}  ({self.tp}/{self.pred} of {self.gold})"


def records(tool, path):
    out = subprocess.run([tool, str(path)], check=True, capture_output=True, text=True).stdout
    return [json.loads(line) for line in out.splitlines() if line.strip()]


def score(tool, folder, suffix, details):
    fields = ["persons", "RFC", "CURP", "FechaNac", "Oficio", "FechaOficio", "Accion"]
    s = {f: Score() for f in fields}
    for truth_path in sorted(folder.glob("oficio_*.json")):
        truth = json.loads(truth_path.read_text(encoding="utf-8"))
        letter = truth_path.name[: -len(".json")]
        recs = records(tool, folder / (letter + suffix))
        first = recs[0]
        for f, key in (("Oficio", "oficio"), ("FechaOficio", "fechaOficio"), ("Accion", "accion")):
            s[f].add(first[f], truth[key], first[f] == truth[key])
            if details and first[f] != truth[key]:
                print(f"  {letter}{suffix}: {f} {first[f]!r} != {truth[key]!r}")
        named = [r for r in recs if r["Nombre"]]
        gold = {norm(p["nombre"]): p for p in truth["persons"]}
        used = set()
        for r in named:
            key = norm(r["Nombre"])
            p = gold.get(key) if key not in used else None
            s["persons"].add(True, False, False)
            if p is None:
                if details:
                    print(f"  {letter}{suffix}: extra person {r['Nombre']!r}")
                for f in ("RFC", "CURP", "FechaNac"):
                    s[f].add(r[f], "", False)
                continue
            used.add(key)
            s["persons"].tp += 1
            for f, k in (("RFC", "rfc"), ("CURP", "curp"), ("FechaNac", "fechaNac")):
                s[f].add(r[f], p[k], r[f] == p[k])
                if details and r[f] != p[k]:
                    print(f"  {letter}{suffix}: {p['nombre']}: {f} {r[f]!r} != {p[k]!r}")
        for key, p in gold.items():
            s["persons"].gold += 1
            if key not in used:
                if details:
                    print(f"  {letter}{suffix}: missed person {p['nombre']!r}")
                for f, k in (("RFC", "rfc"), ("CURP", "curp"), ("FechaNac", "fechaNac")):
                    s[f].add("", p[k], False)
    return s


def main():
    tool, folder = sys.argv[1], pathlib.Path(sys.argv[2])
    details = "--details" in sys.argv
    for label, suffix in (("clean", ".txt"), ("noisy", ".noisy.txt")):
        print(f"accuracy over the {label} letter texts:")
        for f, sc in score(tool, folder, suffix, details).items():
            print(f"  {f:12s} {sc.text()}")


if __name__ == "__main__":
    main()
