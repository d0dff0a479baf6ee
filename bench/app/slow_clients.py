"""The listener beside clients without the key that send slowly or without end: how long
/api/status takes while 1 000 connections have sent one byte (or keep sending a byte a
second) and wait, always 1 000 of them (one closed is opened again), and what 100 MB of small headers, or a 100 MB chunked body sent with the
key, cost the program in time and memory.

    slow_clients.py PROGRAM [BASELINE_PROGRAM]

Each program is measured the same way in the same run, one after the other, every attack in
a fresh process so that its peak resident memory (VmHWM) is the attack's own."""
import http.client
import os
import resource
import socket
import statistics
import sys
import tempfile
import threading
import time

from orvelo_proc import address, headers, memory_kib, start

ASKS = 40
SLOW = 1000


def status_times(port, key):
    times, errors = [], 0
    for _ in range(ASKS):
        t0 = time.perf_counter()
        try:
            conn = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
            conn.request("GET", "/api/status", headers=headers(port, key))
            ok = conn.getresponse().status == 200
            conn.close()
        except OSError:
            ok = False
        times.append((time.perf_counter() - t0) * 1000)
        errors += not ok
        time.sleep(0.05)
    times.sort()
    return (f"median {statistics.median(times):.1f} ms, p95 {times[int(len(times) * 0.95) - 1]:.1f} ms, "
            f"max {times[-1]:.1f} ms, {errors}/{ASKS} failed")


def peak_mb(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) / 1024
    return 0.0


def slow_connections(port, key, trickle):
    """SLOW connections kept open throughout: one the program closes (at its deadline, say)
    is opened again at once, so that there are always that many."""
    def fresh():
        try:
            s = socket.create_connection(("127.0.0.1", port), timeout=5)
            s.sendall(b"G")
            s.setblocking(False)
            return s
        except OSError:
            return None

    conns = [fresh() for _ in range(SLOW)]
    stop = threading.Event()

    def keep():
        tick = 0
        while not stop.wait(0.2):
            tick += 1
            for i, s in enumerate(conns):
                try:
                    if s is None or s.recv(1, socket.MSG_PEEK) == b"":
                        raise ConnectionError
                    if trickle and tick % 5 == 0:
                        s.send(b"E")
                except BlockingIOError:
                    if trickle and tick % 5 == 0:
                        try:
                            s.send(b"E")
                        except OSError:
                            pass
                except OSError:
                    if s is not None:
                        s.close()
                    conns[i] = fresh()

    t = threading.Thread(target=keep)
    t.start()
    time.sleep(1)
    out = status_times(port, key)
    stop.set()
    t.join()
    opened = sum(s is not None for s in conns)
    for s in conns:
        if s is not None:
            s.close()
    return f"{opened} held open; /api/status {out}"


def outcome(s, sent, t0):
    """What the server answered once the attack was sent, and how long it took."""
    answer = b""
    try:
        while True:
            b = s.recv(65536)
            if not b:
                break
            answer += b
    except OSError:
        pass
    s.close()
    status = answer[9:12].decode() or "none"
    return f"sent {sent / 1e6:.0f} MB; answer {status} after {time.perf_counter() - t0:.1f} s"


def endless_head(port, key):
    line = b"X-A: b\r\n" * 131072  # 1 MiB
    s = socket.create_connection(("127.0.0.1", port), timeout=60)
    t0 = time.perf_counter()
    sent = 0
    try:
        s.sendall(b"GET / HTTP/1.1\r\nHost: 127.0.0.1:%d\r\n" % port)
        for _ in range(100):
            s.sendall(line)
            sent += len(line)
        s.sendall(b"\r\n")
    except OSError as e:
        pass
    return outcome(s, sent, t0)


def chunked_body(port, key):
    h = headers(port, key)
    s = socket.create_connection(("127.0.0.1", port), timeout=60)
    t0 = time.perf_counter()
    head = "POST /api/account HTTP/1.1\r\n" + "".join(f"{k}: {v}\r\n" for k, v in h.items())
    head += "Content-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n"
    chunk = b"100000\r\n" + b" " * 0x100000 + b"\r\n"
    sent = 0
    try:
        s.sendall(head.encode())
        for _ in range(100):
            s.sendall(chunk)
            sent += 0x100000
        s.sendall(b"0\r\n\r\n")
    except OSError:
        pass
    return outcome(s, sent, t0)


def measure(binary):
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
    print(f"  {binary}")
    for name, attack in (("1000 silent after one byte", lambda p, k: slow_connections(p, k, False)),
                         ("1000 trickling a byte a second", lambda p, k: slow_connections(p, k, True)),
                         ("100 MB of headers, no key", endless_head),
                         ("100 MB chunked body, with the key", chunked_body)):
        with tempfile.TemporaryDirectory() as home:
            p = start(binary, home)
            where = address(home)
            if where is None:
                print(f"    {name}: the program did not start")
                p.kill()
                p.wait()
                continue
            port, key = where
            time.sleep(0.5)
            before = peak_mb(p.pid)
            result = attack(port, key)
            time.sleep(0.5)
            alive = p.poll() is None
            after = memory_kib(p.pid)["Rss"] / 1024 if alive else 0.0
            print(f"    {name}: {result}; peak resident {before:.1f} -> {peak_mb(p.pid) if alive else 0:.1f} MB, "
                  f"resident after {after:.1f} MB{'' if alive else '; the program died'}")
            p.kill()
            p.wait()


def main():
    for binary in sys.argv[1:]:
        measure(binary)


main()
