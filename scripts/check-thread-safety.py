#!/usr/bin/env python3
"""Checks the program's locking with clang's thread-safety analysis.

Every translation unit of the program (not the tests, benchmarks or tools, which may use
plain standard locks) is compiled again by clang with -fsyntax-only, with the include paths
and definitions of the build the compile database describes: nothing is linked or rebuilt,
the libraries are only read as headers. A read or write of a GUARDED_BY member without its
mutex, or a function called without the lock it REQUIRES, is an error that names the member
and the mutex.

Usage: check-thread-safety.py BUILD_DIR [JOBS] [FILE...]
With FILEs, only those sources are checked (they need not be in the database: they take the
flags of the program's first source).
"""

import json
import os
import shlex
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
# Not the program: these may lock with the standard library's unannotated types.
OUTSIDE = ("tests/", "bench/", "tools/", "build/")
# Debian 12's own clang (14) cannot read lambdas that capture structured bindings, which the
# program uses; its clang-19 can.
CLANG = os.environ.get("CLANGXX", "clang++-19")


def program_flags(command):
    """The include paths, definitions and language level of one compile command."""
    args = shlex.split(command)
    keep = []
    i = 1
    while i < len(args):
        a = args[i]
        if a in ("-I", "-isystem", "-D", "-include"):
            keep += [a, args[i + 1]]
            i += 2
            continue
        if a.startswith(("-I", "-D", "-std=")) or a == "-pthread":
            keep.append(a)
        i += 1
    return keep


def check(clang_args):
    run = subprocess.run(clang_args, capture_output=True, text=True)
    return run.returncode, run.stderr


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    build = sys.argv[1]
    jobs = int(sys.argv[2]) if len(sys.argv) > 2 else os.cpu_count()
    only = [os.path.abspath(f) for f in sys.argv[3:]]
    with open(os.path.join(build, "compile_commands.json")) as f:
        database = json.load(f)
    units = {}
    for entry in database:
        rel = os.path.relpath(entry["file"], ROOT)
        if rel.startswith(OUTSIDE) or rel.startswith(".."):
            continue
        units[os.path.abspath(entry["file"])] = program_flags(entry["command"])
    if not units:
        sys.exit(f"no source of the program in {build}/compile_commands.json")
    if only:
        first = next(iter(units.values()))
        units = {f: units.get(f, first) for f in only}
    base = [CLANG, "-fsyntax-only", "-Wthread-safety", "-Werror=thread-safety",
            "-Wno-unknown-warning-option"]
    commands = [base + flags + [source] for source, flags in sorted(units.items())]
    failed = 0
    with ThreadPoolExecutor(max_workers=jobs) as pool:
        for source, (code, errors) in zip(sorted(units), pool.map(check, commands)):
            if code != 0:
                failed += 1
                sys.stderr.write(errors)
                sys.stderr.write(f"thread-safety check failed: {os.path.relpath(source, ROOT)}\n")
    if failed:
        sys.exit(f"thread-safety check: {failed} of {len(units)} sources fail")
    print(f"thread-safety check: {len(units)} sources pass")


if __name__ == "__main__":
    main()
