"""The program's memory during a real job: the sample portal of tools/demo (its four notices,
three scanned letters), one account, downloads with extraction, started through the API as
the page does. The program's resident, proportional and private memory and its workers'
resident memory are sampled every 20 ms until the job ends; the peaks are printed.

    job_memory.py DEMO_PORTAL PROGRAM [BASELINE_PROGRAM]

The programs take turns, three jobs each; the medians of the peaks are printed side by
side."""
import http.client
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time

from orvelo_proc import address, headers, memory_kib

RUNS = 3


def call(port, key, path, body=None):
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
    h = headers(port, key)
    h["Content-Type"] = "application/json"
    conn.request("POST" if body is not None else "GET", path,
                 json.dumps(body) if body is not None else None, h)
    r = conn.getresponse()
    data = r.read()
    conn.close()
    if r.status != 200:
        raise RuntimeError(f"{path}: {r.status} {data!r}")
    return json.loads(data) if data.startswith(b"{") else None


def children(pid):
    out = []
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{task}/children") as f:
                out += [int(c) for c in f.read().split()]
        except OSError:
            pass
    return out


def resident_kib(pid):
    try:
        return memory_kib(pid)["Rss"]
    except OSError:
        return 0


def one_job(portal_bin, binary):
    with tempfile.TemporaryDirectory() as home:
        portal = subprocess.Popen([portal_bin], stdout=subprocess.PIPE, text=True)
        base = portal.stdout.readline().strip()
        appdata = os.path.join(home, "appdata")
        os.makedirs(os.path.join(appdata, "Tandril"))
        with open(os.path.join(appdata, "Tandril", "config.json"), "w") as f:
            json.dump({"folder": os.path.join(home, "Descargas")}, f)
        env = {"HOME": home, "APPDATA": appdata, "PATH": "/usr/bin:/bin", "CNBV_NOBROWSER": "1",
               "CNBV_UPDATE_URL": base + "/sin-actualizaciones.json", "CNBV_BASE": base}
        p = subprocess.Popen([binary], env=env)
        try:
            port, key = address(home)
            call(port, key, "/api/account", {"Name": "Caja", "User": "demo.caja",
                                             "Pass": "Demo2026!"})
            peak = {"Rss": 0, "Pss": 0, "Private": 0, "Workers": 0}
            ids = [a["ID"] for a in call(port, key, "/api/state")["accounts"]]
            call(port, key, "/api/run", {"IDs": ids, "Extract": True})
            status = {"running": True}
            while status["running"]:
                m = memory_kib(p.pid)
                peak["Rss"] = max(peak["Rss"], m["Rss"])
                peak["Pss"] = max(peak["Pss"], m["Pss"])
                peak["Private"] = max(peak["Private"], m["Private_Clean"] + m["Private_Dirty"])
                peak["Workers"] = max(peak["Workers"],
                                      sum(resident_kib(c) for c in children(p.pid)))
                time.sleep(0.02)
                status = call(port, key, "/api/status")
            if status["error"] or "0 documento" in status["result"]:
                raise RuntimeError(f"the job did not download: {status}")
            return peak
        finally:
            p.kill()
            p.wait()
            portal.kill()
            portal.wait()


def main():
    portal_bin, bins = sys.argv[1], sys.argv[2:]
    peaks = {b: [] for b in bins}
    for _ in range(RUNS):
        for b in bins:
            peaks[b].append(one_job(portal_bin, b))
    names = ["this build"] + (["baseline"] if len(bins) > 1 else [])
    print(f"{'during a job with extraction, peak':38}" + "".join(f"{n:>14}" for n in names))
    for label, k in (("resident MB", "Rss"), ("proportional MB", "Pss"),
                     ("private MB", "Private"), ("its workers, resident MB", "Workers")):
        print(f"  {label:36}" + "".join(
            f"{statistics.median(x[k] for x in peaks[b]) / 1024:>14.1f}" for b in bins))
    print(f"  (medians of {RUNS} jobs each against the sample portal)")


main()
