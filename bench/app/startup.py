"""Measures the program's start-up and idle cost from outside, as a user's machine sees it.

    startup.py PROGRAM [BASELINE_PROGRAM]

A baseline program (another build, say the one before a change) is measured the same way in
the same run, the two taking turns, and printed beside it. Memory is read from
/proc/PID/smaps_rollup once the update poller has made its first check: resident (what the
system monitor shows), proportional (shared pages divided among the processes that map
them) and private (this process's alone)."""
import http.client
import os
import shutil
import statistics
import sys
import tempfile
import time

from orvelo_proc import address, cpu_ticks, headers, memory_kib, start

BINS = sys.argv[1:]
RUNS = 15
IDLE_RUNS = 3


def start_to_listen(binary, home):
    shutil.rmtree(os.path.join(home, "appdata"), ignore_errors=True)
    t0 = time.perf_counter()
    p = start(binary, home)
    address(home)
    ms = (time.perf_counter() - t0) * 1000
    p.kill()
    p.wait()
    return ms


def libraries(pid):
    """The shared objects the process maps."""
    found = set()
    with open(f"/proc/{pid}/maps") as f:
        for line in f:
            parts = line.split()
            if len(parts) > 5 and ".so" in os.path.basename(parts[5]):
                found.add(os.path.basename(parts[5]))
    return len(found)


def idle_memory(binary, home):
    p = start(binary, home)
    address(home)
    time.sleep(6)  # past the update poller's first check
    m = memory_kib(p.pid)
    m["libs"] = libraries(p.pid)
    p.kill()
    p.wait()
    return m


def column(values, fmt):
    return "".join(f"{fmt(v):>14}" for v in values)


def main():
    with tempfile.TemporaryDirectory() as home:
        times = {b: [] for b in BINS}
        for _ in range(RUNS):
            for b in BINS:
                times[b].append(start_to_listen(b, home))
        idle = {b: [] for b in BINS}
        for _ in range(IDLE_RUNS):
            for b in BINS:
                idle[b].append(idle_memory(b, home))

        names = ["this build"] + (["baseline"] if len(BINS) > 1 else [])
        print(f"{'':34}" + column(names, str))
        print(f"{'exec to serving, median ms':34}"
              + column([statistics.median(times[b]) for b in BINS], lambda v: f"{v:.1f}")
              + f"   ({RUNS} runs each; goal < 50 ms)")

        def med(b, key):
            return statistics.median(m[key] for m in idle[b])

        rows = [("idle resident MB", lambda b: med(b, "Rss") / 1024),
                ("idle proportional MB", lambda b: med(b, "Pss") / 1024),
                ("idle private MB",
                 lambda b: statistics.median(m["Private_Clean"] + m["Private_Dirty"]
                                             for m in idle[b]) / 1024),
                ("shared libraries mapped", lambda b: med(b, "libs"))]
        for label, value in rows:
            print(f"{label:34}" + column([value(b) for b in BINS], lambda v: f"{v:.1f}"))
        print(f"{'':34}(medians of {IDLE_RUNS} starts each; goal: resident < 12 MB)")

        p = start(BINS[0], home)
        port, key = address(home)
        time.sleep(6)
        c0, t0 = cpu_ticks(p.pid), time.time()
        time.sleep(10)
        c1, t1 = cpu_ticks(p.pid), time.time()
        hz = os.sysconf("SC_CLK_TCK")
        print(f"idle CPU: {100 * (c1 - c0) / hz / (t1 - t0):.2f} % over {t1 - t0:.0f} s")

        # As with the page open: a status poll every 5 s.
        c0, t0 = cpu_ticks(p.pid), time.time()
        for _ in range(3):
            conn = http.client.HTTPConnection("127.0.0.1", port)
            conn.request("GET", "/api/status", headers=headers(port, key))
            conn.getresponse().read()
            conn.close()
            time.sleep(5)
        c1, t1 = cpu_ticks(p.pid), time.time()
        print(f"CPU with a page polling: {100 * (c1 - c0) / hz / (t1 - t0):.2f} % over {t1 - t0:.0f} s")
        p.kill()
        p.wait()


main()
