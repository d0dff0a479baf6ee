"""The program's memory around a «Cruzar ahora»: a real process with settings of its own,
one account whose customer file and accumulated extract are those screening_bench made,
the screening asked through the API as the page does. The resident memory is sampled every
20 ms until the answer; printed are the time, the peak, and the resident memory 3 s after.

    app_memory.py FOLDER PROGRAM [BASELINE_PROGRAM]

Each program screens the same files once, one after the other."""
import http.client
import json
import os
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "app"))
from orvelo_proc import address, headers, memory_kib, start  # noqa: E402


def call(port, key, path, body=None, timeout=600):
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=timeout)
    h = headers(port, key)
    h["Content-Type"] = "application/json"
    conn.request("POST" if body is not None else "GET", path,
                 json.dumps(body) if body is not None else None, h)
    r = conn.getresponse()
    data = r.read()
    conn.close()
    return r.status, (json.loads(data) if data.startswith(b"{") else data)


def measure(program, folder):
    home = tempfile.mkdtemp()
    dest = os.path.join(home, "destino")
    os.makedirs(os.path.join(dest, "Cuenta"))
    os.symlink(os.path.join(folder, "Cuenta", "Extracto de oficios (acumulado).csv"),
               os.path.join(dest, "Cuenta", "Extracto de oficios (acumulado).csv"))
    proc = start(program, home)
    try:
        port, key = address(home)
        call(port, key, "/api/folder", {"Folder": dest})
        call(port, key, "/api/account", {"Name": "Cuenta", "User": "u", "Pass": "p",
                                         "Cartera": os.path.join(folder, "cartera.csv")})
        _, state = call(port, key, "/api/state")
        account = state["accounts"][0]["ID"] if "accounts" in state else state["Accounts"][0]["ID"]
        time.sleep(1)
        before = memory_kib(proc.pid)["Rss"]
        peak = [before]
        done = threading.Event()

        def sample():
            while not done.is_set():
                peak[0] = max(peak[0], memory_kib(proc.pid)["Rss"])
                time.sleep(0.02)

        sampler = threading.Thread(target=sample)
        sampler.start()
        t0 = time.perf_counter()
        status, answer = call(port, key, "/api/cruce", {"ID": account})
        elapsed = time.perf_counter() - t0
        done.set()
        sampler.join()
        time.sleep(3)
        after = memory_kib(proc.pid)["Rss"]
        said = answer if status != 200 else {k: answer.get(k) for k in ("exactas", "probables", "homonimos", "Exactas", "Probables", "Homonimos") if k in answer}
        print(f"{os.path.basename(program)} {program}: status={status} time={elapsed:.1f}s "
              f"rss_before={before // 1024}MB peak={peak[0] // 1024}MB "
              f"rss_3s_after={after // 1024}MB answer={str(said)[:200]}")
    finally:
        proc.terminate()
        proc.wait()


for program in sys.argv[2:]:
    measure(program, sys.argv[1])
