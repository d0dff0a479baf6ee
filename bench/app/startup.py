"""Measures the program's start-up and idle cost from outside, as a user's machine sees it."""
import http.client
import os
import socket
import statistics
import subprocess
import sys
import tempfile
import time

BIN = sys.argv[1]
PORT = 47322
RUNS = 15


def accepting():
    try:
        with socket.create_connection(("127.0.0.1", PORT), timeout=0.05):
            return True
    except OSError:
        return False


def start(home):
    env = {
        "HOME": home, "APPDATA": os.path.join(home, "appdata"), "PATH": "/usr/bin:/bin",
        "CNBV_NOBROWSER": "1", "CNBV_UPDATE_URL": "http://127.0.0.1:9/m.json",
        "CNBV_BASE": "http://127.0.0.1:9",
    }
    return subprocess.Popen([BIN], env=env)


def quit_it(p):
    p.kill()
    p.wait()
    while accepting():
        time.sleep(0.01)


def memory_kib(pid):
    """Resident, proportional and private memory: most resident pages are shared libraries."""
    out = {}
    with open(f"/proc/{pid}/smaps_rollup") as f:
        for line in f:
            key, _, rest = line.partition(":")
            if key in ("Rss", "Pss", "Private_Clean", "Private_Dirty"):
                out[key] = int(rest.split()[0])
    return out


def cpu_ticks(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])


def main():
    if accepting():
        sys.exit("port 47322 is in use; stop the running instance first")
    with tempfile.TemporaryDirectory() as home:
        times = []
        for _ in range(RUNS):
            t0 = time.perf_counter()
            p = start(home)
            while not accepting():
                time.sleep(0.0005)
            times.append((time.perf_counter() - t0) * 1000)
            quit_it(p)
        print(f"exec to accepting: median {statistics.median(times):.1f} ms "
              f"(min {min(times):.1f}, max {max(times):.1f}, {RUNS} runs; goal < 50 ms)")

        p = start(home)
        while not accepting():
            time.sleep(0.001)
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
            conn = http.client.HTTPConnection("127.0.0.1", PORT)
            conn.request("GET", "/api/status", headers={"Host": f"127.0.0.1:{PORT}", "X-App": "orvl"})
            conn.getresponse().read()
            conn.close()
            time.sleep(5)
        c1, t1 = cpu_ticks(p.pid), time.time()
        print(f"CPU with a page polling: {100 * (c1 - c0) / hz / (t1 - t0):.2f} % over {t1 - t0:.0f} s")
        quit_it(p)


main()
