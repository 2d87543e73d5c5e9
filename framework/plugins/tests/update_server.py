#!/usr/bin/env python3
"""Runs a test program beside a local release server.

    update_server.py [--wine] [--windows-installer STANDIN.exe] -- PROGRAM ARGS...

Makes, in a new folder of its own: a certificate authority and a server certificate for "localhost" and 127.0.0.1
(openssl), a minisign key pair (minisign), and the served folder www/. Serves www/ over HTTPS and over plain HTTP
on 127.0.0.1, then runs the program with

    CHORVO_TEST_UPDATE_DIR   the folder (ca.pem, minisign.pub, minisign.key, www/, requests.log), in Windows
                             form (Z:\\...) with --wine
    CHORVO_TEST_HTTPS_PORT   the HTTPS port
    CHORVO_TEST_HTTP_PORT    the plain HTTP port

and exits with its exit code. Special paths: /status/<code> answers that status; /stall sends the headers and a
part of the body, then nothing more; /trickle sends the headers, then one byte of the body every 1.5 seconds;
/trickle-record (over HTTPS) sends the headers and a part of the body, then the start of a TLS record that
never completes, one byte every 1.5 seconds for at most 60 seconds, then closes the connection;
/redirect/<path> answers 302 to /<path>
(to <path> itself when it is an absolute URL). Other paths name files of www/ (percent-escapes decoded). Every
GET is appended to requests.log as "<path> <Accept> <User-Agent>". A CONNECT (the server used as a proxy) is
refused with 407.

--windows-installer adds signed Windows packages to www/: setup.exe (the stand-in installer), package.msi
(an MSI signature and text), package.zip (notes.txt and setup.exe), no-installer.zip (notes.txt and
sub/setup.exe), plain.txt, each with its .minisig, and large-setup.exe (the stand-in installer followed by
700,000 bytes, which the loader ignores) with a legacy signature (minisign -l) over the whole file.
"""

import argparse
import http.server
import os
import shutil
import socket
import ssl
import subprocess
import sys
import tempfile
import threading
import urllib.parse
import zipfile


def run(argv, cwd):
    subprocess.run(argv, cwd=cwd, check=True, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                   stderr=subprocess.PIPE)


def make_credentials(folder):
    run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "ca.key", "-out", "ca.pem",
         "-days", "2", "-subj", "/CN=chorvo test authority",
         "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign"],
        folder)
    run(["openssl", "req", "-newkey", "rsa:2048", "-nodes", "-keyout", "server.key", "-out", "server.csr",
         "-subj", "/CN=localhost"], folder)
    with open(os.path.join(folder, "server.ext"), "w") as f:
        f.write("subjectAltName=DNS:localhost,IP:127.0.0.1\nextendedKeyUsage=serverAuth\n"
                "basicConstraints=CA:FALSE\n")
    run(["openssl", "x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial",
         "-out", "server.pem", "-days", "2", "-extfile", "server.ext"], folder)
    if not os.path.exists(os.path.join(folder, "minisign.key")):
        run(["minisign", "-G", "-W", "-p", "minisign.pub", "-s", "minisign.key"], folder)


def sign(folder, path, legacy=False):
    run(["minisign", "-S"] + (["-l"] if legacy else []) +
        ["-s", os.path.join(folder, "minisign.key"), "-m", path, "-x", path + ".minisig",
         "-t", "test package " + os.path.basename(path)], folder)


def make_windows_packages(folder, standin):
    www = os.path.join(folder, "www")
    setup = os.path.join(www, "setup.exe")
    shutil.copyfile(standin, setup)
    with open(os.path.join(www, "package.msi"), "wb") as f:
        f.write(bytes.fromhex("D0CF11E0A1B11AE1") + b" stand-in MSI package")
    with zipfile.ZipFile(os.path.join(www, "package.zip"), "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("notes.txt", "release notes\n")
        z.write(setup, "setup.exe")
    with zipfile.ZipFile(os.path.join(www, "no-installer.zip"), "w", zipfile.ZIP_STORED) as z:
        z.writestr("notes.txt", "release notes\n")
        z.writestr("sub/setup.exe", "MZ not at the top")
    with open(os.path.join(www, "plain.txt"), "w") as f:
        f.write("neither an installer nor an archive\n")
    for name in ("setup.exe", "package.msi", "package.zip", "no-installer.zip", "plain.txt"):
        sign(folder, os.path.join(www, name))
    large = os.path.join(www, "large-setup.exe")
    shutil.copyfile(standin, large)
    with open(large, "ab") as f:
        f.write(bytes(range(256)) * (700000 // 256) + bytes(700000 % 256))
    sign(folder, large, legacy=True)


class Stop:
    def __init__(self):
        self.event = threading.Event()


def make_handler(folder, stop, gates=None):
    """gates: path -> threading.Event; a request for the path waits (at most 120 s) until its event is set."""
    www = os.path.join(folder, "www")
    gates = gates or {}
    log_lock = threading.Lock()

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *args):
            pass

        def answer(self, status, body, content_type="application/octet-stream"):
            self.send_response(status)
            self.send_header("Content-Type", content_type)
            self.send_header("Content-Length", str(len(body)))
            self.send_header("Cache-Control", "no-store")
            self.end_headers()
            self.wfile.write(body)

        def do_GET(self):
            with log_lock, open(os.path.join(folder, "requests.log"), "a") as log:
                log.write(f"{self.path} {self.headers.get('Accept', '')} {self.headers.get('User-Agent', '')}\n")
            path = self.path.split("?", 1)[0]
            if path in gates:
                gates[path].wait(120)
            try:
                if path.startswith("/status/"):
                    code = int(path[len("/status/"):])
                    self.answer(code, b"" if code in (204, 304) else b"status page\n", "text/plain")
                elif path == "/trickle":
                    self.send_response(200)
                    self.send_header("Content-Length", "1000000")
                    self.end_headers()
                    self.wfile.flush()
                    while not stop.event.wait(1.5):
                        self.wfile.write(b"x")
                        self.wfile.flush()
                    self.close_connection = True
                elif path == "/trickle-record":
                    self.send_response(200)
                    self.send_header("Content-Length", "1000")
                    self.end_headers()
                    self.wfile.write(b"{")
                    self.wfile.flush()
                    # Beneath the TLS layer: an application-data record header announcing 16 KiB, then its
                    # bytes one at a time. The socket is busy all along, yet no byte of the body arrives.
                    raw = socket.socket(fileno=os.dup(self.connection.fileno()))
                    try:
                        raw.sendall(b"\x17\x03\x03\x40\x00")
                        for _ in range(40):
                            if stop.event.wait(1.5):
                                break
                            raw.sendall(b"\x00")
                    finally:
                        raw.close()
                    self.close_connection = True
                elif path.startswith("/redirect/"):
                    target = path[len("/redirect/"):]
                    self.send_response(302)
                    self.send_header("Location", target if "://" in target else "/" + target)
                    self.send_header("Content-Length", "0")
                    self.end_headers()
                elif path == "/stall":
                    self.send_response(200)
                    self.send_header("Content-Length", "1000")
                    self.end_headers()
                    self.wfile.write(b"{")
                    self.wfile.flush()
                    stop.event.wait(600)
                    self.close_connection = True
                else:
                    name = os.path.normpath(urllib.parse.unquote(path.lstrip("/")))
                    file = os.path.join(www, name)
                    if name.startswith("..") or os.path.isabs(name) or not os.path.isfile(file):
                        self.answer(404, b"not found\n", "text/plain")
                        return
                    with open(file, "rb") as f:
                        body = f.read()
                    kind = "application/json" if name.endswith(".json") else "application/octet-stream"
                    self.answer(200, body, kind)
            except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
                self.close_connection = True

        def do_CONNECT(self):
            self.send_response(407)
            self.send_header("Content-Length", "0")
            self.end_headers()

    return Handler


class QuietServer(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        pass  # a client that gives up (a refused certificate, a test that ends) is no error of the server


class ReleaseServer:
    """Serves folder/www over HTTPS (the folder's server certificate) and plain HTTP on 127.0.0.1. The folder
    must hold the credentials of make_credentials."""

    def __init__(self, folder, https_port=0, gates=None):
        self.stop = Stop()
        handler = make_handler(folder, self.stop, gates)
        self.secure = QuietServer(("127.0.0.1", https_port), handler)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(os.path.join(folder, "server.pem"), os.path.join(folder, "server.key"))
        self.secure.socket = context.wrap_socket(self.secure.socket, server_side=True)
        self.plain = QuietServer(("127.0.0.1", 0), handler)
        for server in (self.secure, self.plain):
            threading.Thread(target=server.serve_forever, daemon=True).start()

    def close(self):
        self.stop.event.set()
        for server in (self.secure, self.plain):
            server.shutdown()
            server.server_close()


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--wine", action="store_true")
    parser.add_argument("--windows-installer")
    parser.add_argument("program", nargs=argparse.REMAINDER)
    args = parser.parse_args()
    program = args.program[1:] if args.program[:1] == ["--"] else args.program

    folder = tempfile.mkdtemp(prefix="chorvo-update-")
    server = None
    try:
        os.makedirs(os.path.join(folder, "www"))
        make_credentials(folder)
        if args.windows_installer:
            make_windows_packages(folder, args.windows_installer)
        server = ReleaseServer(folder)
        env = dict(os.environ)
        env["CHORVO_TEST_UPDATE_DIR"] = windows_path(folder) if args.wine else folder
        env["CHORVO_TEST_HTTPS_PORT"] = str(server.secure.server_address[1])
        env["CHORVO_TEST_HTTP_PORT"] = str(server.plain.server_address[1])
        result = subprocess.run(program, env=env, stdin=subprocess.DEVNULL)
        return result.returncode
    except subprocess.CalledProcessError as e:
        sys.stderr.write(f"update_server.py: {e.cmd[0]} failed: {e.stderr.decode(errors='replace')}\n")
        return 1
    finally:
        if server:
            server.close()
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
