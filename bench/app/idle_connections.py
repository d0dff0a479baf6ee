"""The listener beside idle connections: how long /api/version takes to answer while 1 000
and 10 000 connections sit open without a word (as a hostile local user could leave them),
and what they cost the program in threads, memory and CPU.

    idle_connections.py PROGRAM [BASELINE_PROGRAM]

A baseline program (another build, say the one before a change) is measured the same way
in the same run, one after the other. The port is whatever the program serves on.
IDLE_COUNTS=0,1000 limits the counts (a thread-per-connection build with 10 000 idle
connections loads a shared machine heavily)."""
import http.client
import os
import resource
import socket
import statistics
import sys
import tempfile
import time

from orvelo_proc import address, cpu_ticks, headers, memory_kib, start, threads

COUNTS = tuple(int(c) for c in os.environ.get("IDLE_COUNTS", "0,1000,10000").split(","))
ASKS = 40


def ask(port, key):
    t0 = time.perf_counter()
    try:
        conn = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
        conn.request("GET", "/api/version", headers=headers(port, key))
        ok = conn.getresponse().status == 200
        conn.close()
    except OSError:
        ok = False
    return (time.perf_counter() - t0) * 1000, ok


def measure(binary):
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
    with tempfile.TemporaryDirectory() as home:
        p = start(binary, home)
        where = address(home)
        if where is None:
            # A build from before the launcher: it serves on the shared port, without a key.
            where = (47322, "")
            time.sleep(1)
        port, key = where
        print(f"  {binary} on port {port}")
        for n in COUNTS:
            idle = []
            failed = 0
            for _ in range(n):
                try:
                    idle.append(socket.create_connection(("127.0.0.1", port), timeout=5))
                except OSError:
                    failed += 1
            time.sleep(1)
            if p.poll() is not None:
                print(f"  {n:>6} idle: the program ended (exit {p.returncode})")
                break
            times, errors = [], 0
            c0, t0 = cpu_ticks(p.pid), time.time()
            for _ in range(ASKS):
                ms, ok = ask(port, key)
                times.append(ms)
                errors += not ok
                time.sleep(0.05)
            c1, t1 = cpu_ticks(p.pid), time.time()
            cpu = 100 * (c1 - c0) / os.sysconf("SC_CLK_TCK") / (t1 - t0)
            m = memory_kib(p.pid)
            times.sort()
            print(f"  {n:>6} idle ({failed} refused at connect): /api/version median "
                  f"{statistics.median(times):.1f} ms, p95 {times[int(len(times) * 0.95) - 1]:.1f} ms, "
                  f"max {times[-1]:.1f} ms, {errors}/{ASKS} failed; threads {threads(p.pid)}; "
                  f"resident {m['Rss'] / 1024:.1f} MB; CPU {cpu:.1f} %")
            for s in idle:
                s.close()
            time.sleep(0.5)
        p.kill()
        p.wait()


def main():
    for binary in sys.argv[1:]:
        measure(binary)


main()
