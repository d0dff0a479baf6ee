"""Measures the program's start-up and idle cost from outside, as a user's machine sees it."""
import http.client
import os
import shutil
import statistics
import sys
import tempfile
import time

from orvelo_proc import address, cpu_ticks, headers, memory_kib, start

BIN = sys.argv[1]
RUNS = 15


def main():
    with tempfile.TemporaryDirectory() as home:
        times = []
        for _ in range(RUNS):
            shutil.rmtree(os.path.join(home, "appdata"), ignore_errors=True)
            t0 = time.perf_counter()
            p = start(BIN, home)
            address(home)
            times.append((time.perf_counter() - t0) * 1000)
            p.kill()
            p.wait()
        print(f"exec to serving: median {statistics.median(times):.1f} ms "
              f"(min {min(times):.1f}, max {max(times):.1f}, {RUNS} runs; goal < 50 ms)")

        p = start(BIN, home)
        port, key = address(home)
        time.sleep(6)  # past the update poller's first check
        c0, t0 = cpu_ticks(p.pid), time.time()
        time.sleep(10)
        c1, t1 = cpu_ticks(p.pid), time.time()
        hz = os.sysconf("SC_CLK_TCK")
        m = memory_kib(p.pid)
        private = m["Private_Clean"] + m["Private_Dirty"]
        print(f"idle resident memory: {m['Rss'] / 1024:.1f} MB (goal < 15 MB); "
              f"proportional {m['Pss'] / 1024:.1f} MB, private {private / 1024:.1f} MB")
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
