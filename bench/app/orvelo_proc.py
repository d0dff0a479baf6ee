"""Starting the program as a user would, with settings of its own, and reading what it
serves on: its port and its key come from the launcher it writes into the data folder."""
import os
import re
import subprocess
import time


def start(binary, home):
    env = {
        "HOME": home, "APPDATA": os.path.join(home, "appdata"), "PATH": "/usr/bin:/bin",
        "CNBV_NOBROWSER": "1", "CNBV_UPDATE_URL": "http://127.0.0.1:9/m.json",
        "CNBV_BASE": "http://127.0.0.1:9",
    }
    return subprocess.Popen([binary], env=env)


def address(home, timeout=10.0):
    """(port, key) once the program serves; key is empty for a build without one."""
    launcher = os.path.join(home, "appdata", "Tandril", "abrir.html")
    end = time.time() + timeout
    while time.time() < end:
        if os.path.exists(launcher):
            m = re.search(r'location\.replace\("http://127\.0\.0\.1:(\d+)/#k=([0-9a-f]+)"', open(launcher).read())
            if m:
                return int(m.group(1)), m.group(2)
        time.sleep(0.002)
    return None


def headers(port, key):
    h = {"Host": f"127.0.0.1:{port}", "X-App": "orvl"}
    if key:
        h["X-App-Key"] = key
    return h


def memory_kib(pid):
    """Resident, proportional and private memory: most resident pages are shared libraries."""
    out = {}
    with open(f"/proc/{pid}/smaps_rollup") as f:
        for line in f:
            k, _, rest = line.partition(":")
            if k in ("Rss", "Pss", "Private_Clean", "Private_Dirty"):
                out[k] = int(rest.split()[0])
    return out


def threads(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("Threads:"):
                return int(line.split()[1])
    return 0


def cpu_ticks(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])
