#!/usr/bin/env python3
"""The portal over HTTPS for the Windows suites, which have no TLS server of their own.

  portal_tls.py start <folder>   make two test certificate authorities and two TLS fronts
  portal_tls.py stop <folder>    end the fronts that start left running

start writes into <folder>: ca.der (the authority a test installs in the prefix's store),
trusted.port (a front whose certificate, for "localhost" only, that authority signed) and
unknown.port (the same name, signed by an authority no store holds). Both fronts pass
every connection on, unchanged, to the plain HTTP server whose port a test writes into
backend.port just before it connects. start returns once both fronts listen; they end with
stop, or by themselves after half an hour, so a run that never calls stop leaves nothing.
"""
import os
import select
import signal
import socket
import ssl
import subprocess
import sys
import threading
import time

LIFETIME_S = 1800
IDLE_S = 60


def openssl(*args, cwd):
    subprocess.run(("openssl",) + args, cwd=cwd, check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.PIPE)


def make_authority(folder, name):
    openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes",
            "-keyout", name + "-key.pem", "-out", name + ".pem", "-days", "2",
            "-subj", "/CN=Orvelo pruebas " + name,
            "-addext", "basicConstraints=critical,CA:TRUE",
            "-addext", "keyUsage=critical,keyCertSign,cRLSign", cwd=folder)
    openssl("x509", "-in", name + ".pem", "-outform", "DER", "-out", name + ".der", cwd=folder)


def make_server_certificate(folder, authority, name):
    ext = os.path.join(folder, name + ".ext")
    with open(ext, "w") as f:
        f.write("basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\n"
                "extendedKeyUsage=serverAuth\nsubjectAltName=DNS:localhost\n")
    openssl("req", "-newkey", "rsa:2048", "-nodes",
            "-keyout", name + "-key.pem", "-out", name + ".csr", "-subj", "/CN=localhost",
            cwd=folder)
    openssl("x509", "-req", "-in", name + ".csr", "-CA", authority + ".pem",
            "-CAkey", authority + "-key.pem", "-CAcreateserial", "-days", "2",
            "-extfile", name + ".ext", "-out", name + ".pem", cwd=folder)


def listener(folder, name):
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(os.path.join(folder, name + ".pem"),
                        os.path.join(folder, name + "-key.pem"))
    sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    sock.bind(("127.0.0.1", 0))
    sock.listen(16)
    write_atomic(os.path.join(folder, name + ".port"), str(sock.getsockname()[1]))
    return sock, ctx


def write_atomic(path, text):
    with open(path + ".tmp", "w") as f:
        f.write(text)
    os.replace(path + ".tmp", path)


def relay(folder, raw, ctx):
    back = None
    try:
        raw.settimeout(IDLE_S)
        tls = ctx.wrap_socket(raw, server_side=True)
        with open(os.path.join(folder, "backend.port")) as f:
            port = int(f.read().strip())
        back = socket.create_connection(("127.0.0.1", port), timeout=IDLE_S)
        while True:
            ready = [tls] if tls.pending() else select.select([tls, back], [], [], IDLE_S)[0]
            if not ready:
                return
            if tls in ready:
                data = tls.recv(65536)
                if not data:
                    return
                back.sendall(data)
            if back in ready:
                data = back.recv(65536)
                if not data:
                    return
                tls.sendall(data)
    except (OSError, ValueError):
        # A refused handshake is what one of the tests expects; any other failure shows
        # on the test's side as a connection that ended.
        pass
    finally:
        raw.close()
        if back is not None:
            back.close()


def serve(folder, listeners):
    deadline = time.monotonic() + LIFETIME_S
    while time.monotonic() < deadline:
        ready = select.select([s for s, _ in listeners], [], [], 5)[0]
        for sock, ctx in listeners:
            if sock in ready:
                conn, _ = sock.accept()
                threading.Thread(target=relay, args=(folder, conn, ctx), daemon=True).start()


def start(folder):
    os.makedirs(folder, exist_ok=True)
    for leftover in ("trusted.port", "unknown.port", "backend.port", "pid"):
        if os.path.exists(os.path.join(folder, leftover)):
            os.remove(os.path.join(folder, leftover))
    make_authority(folder, "ca")
    make_authority(folder, "other-ca")
    make_server_certificate(folder, "ca", "trusted")
    make_server_certificate(folder, "other-ca", "unknown")
    listeners = [listener(folder, "trusted"), listener(folder, "unknown")]
    pid = os.fork()
    if pid:
        write_atomic(os.path.join(folder, "pid"), str(pid))
        return
    os.setsid()
    devnull = os.open(os.devnull, os.O_RDWR)
    for fd in (0, 1, 2):
        os.dup2(devnull, fd)
    serve(folder, listeners)
    os._exit(0)


def stop(folder):
    path = os.path.join(folder, "pid")
    if not os.path.exists(path):
        return
    with open(path) as f:
        pid = int(f.read().strip())
    try:
        os.kill(pid, signal.SIGTERM)
    except ProcessLookupError:
        pass
    os.remove(path)


if __name__ == "__main__":
    if len(sys.argv) != 3 or sys.argv[1] not in ("start", "stop"):
        sys.exit("uso: portal_tls.py start|stop <carpeta>")
    (start if sys.argv[1] == "start" else stop)(os.path.abspath(sys.argv[2]))
