"""The idle program's memory with the desk's database open: the program started on the
benchmark's data folder (its desk already read), asked for the first page and a search as the
page would, then left alone; beside it the same program on an empty data folder."""
import json
import os
import shutil
import sys
import tempfile
import time
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "app"))
import orvelo_proc  # noqa: E402


def ask(port, key, path, body):
    req = urllib.request.Request(f"http://127.0.0.1:{port}{path}", data=json.dumps(body).encode(),
                                 headers=orvelo_proc.headers(port, key), method="POST")
    with urllib.request.urlopen(req, timeout=60) as r:
        return json.loads(r.read())


def measure(binary, home, with_desk):
    proc = orvelo_proc.start(binary, home)
    try:
        port, key = orvelo_proc.address(home, 30)
        if with_desk:
            for _ in range(600):
                try:
                    if ask(port, key, "/api/bandeja/estado", {})["letters"] > 0:
                        break
                except Exception:
                    pass
                time.sleep(0.05)
            started = time.time()
            page = ask(port, key, "/api/bandeja", {})
            first = (time.time() - started) * 1000
            started = time.time()
            hits = ask(port, key, "/api/bandeja/buscar", {"Query": "gonzalez mu"})["hits"]
            search = (time.time() - started) * 1000
            print(f"over HTTP: first page {first:.1f} ms ({page['total']} pending), "
                  f"search {search:.1f} ms ({len(hits)} hits)")
        time.sleep(3)
        return orvelo_proc.memory_kib(proc.pid)
    finally:
        proc.kill()
        proc.wait()


def main():
    binary, bench = sys.argv[1], sys.argv[2]
    with tempfile.TemporaryDirectory() as home:
        # The program reads APPDATA/Tandril: the benchmark's folder is that folder.
        os.makedirs(os.path.join(home, "appdata"))
        shutil.copytree(os.path.join(bench, "Tandril"), os.path.join(home, "appdata", "Tandril"))
        with open(os.path.join(home, "appdata", "Tandril", "config.json"), "w") as f:
            json.dump({"folder": os.path.join(bench, "destino")}, f)
        desk = measure(binary, home, True)
    with tempfile.TemporaryDirectory() as home:
        bare = measure(binary, home, False)
    for name, m in (("empty data folder", bare), ("50 000-letter desk open", desk)):
        print(f"idle program, {name}: RSS {m['Rss'] / 1024:.1f} MB, PSS {m['Pss'] / 1024:.1f} MB, "
              f"private {(m['Private_Clean'] + m['Private_Dirty']) / 1024:.1f} MB")


main()
