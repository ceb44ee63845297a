"""The vendor's file server for the end-to-end tests: HTTPS on 127.0.0.1:443 with a certificate
for localhost from the throw-away authority that start.sh makes. It serves the installer's one
address and plays, per request, what the file named `mode` in its folder says:

  whole     the stand-in installer, whole (200)
  missing   404
  moved     301 to another path, with a short page as body, as web servers send it
  huge      200 declaring 300 MiB; at most 1 MiB follows before the connection is cut
  cut       200 declaring the installer's size; half of it follows, then the connection is cut
            without a TLS close (as a dropped network would)
  reset     200 declaring the installer's size; half of it follows, then the connection is reset
            (SO_LINGER 0, then close: an RST, as when the Wi-Fi drops, the PC sleeps, a VPN
            switches, or a proxy or security program in between cuts the connection)
  stranger  the handshake shows a certificate for localhost from an authority nobody trusts
  silent    the connection is accepted and then never answered, not even the TLS handshake
  plain     the handshake is answered in plain HTTP, as by a server without TLS on the port: the
            secure connection cannot be set up
  closed    nothing listens on the port: the server closes its listening socket and opens it
            again once the mode is another
  stall     200 declaring the installer's size; half of it follows, then nothing more for as
            long as the client stays (at most two minutes): a server too slow for the time limit;
            the log then says whether the client left or the two minutes ran out

A HEAD request is answered as the GET of its path would be, without the body; a path listed in
the file `published` in the folder (one a line) is answered 200, as a newer release that the
vendor has put out beside the installer.

The file `state` in the folder says `listening` or `closed`, once the server has acted on the mode,
so that a test can wait for the port to be shut or open again.
Every request is logged to requests.log in the folder: method, path, mode, status, body bytes.
    python3 server.py FOLDER INSTALLER PATH
PATH is the installer's path on the vendor's server, as the product names it.
"""
import fcntl
import http.server
import os
import select
import socket
import ssl
import struct
import sys
import termios
import time

ADDRESS = ("127.0.0.1", 443)
HUGE = 300 * 1024 * 1024

folder, installer_file, INSTALLER_PATH = sys.argv[1], sys.argv[2], sys.argv[3]


def mode():
    try:
        with open(os.path.join(folder, "mode"), encoding="ascii") as f:
            return f.read().strip() or "whole"
    except OSError:
        return "whole"


class Handler(http.server.BaseHTTPRequestHandler):
    server_version = "TavrelonTestFiles/1"
    sys_version = ""

    def log_message(self, format, *args):  # the request log below replaces the console log
        pass

    def record(self, status, sent):
        with open(os.path.join(folder, "requests.log"), "a", encoding="utf-8") as log:
            log.write(f"{self.command} {self.path} {self.scenario} {status} {sent}\n")

    def head(self, status, length, extra=()):
        self.send_response(status)
        self.send_header("Content-Type", "application/octet-stream" if status == 200 else "text/html")
        self.send_header("Content-Length", str(length))
        for name, value in extra:
            self.send_header(name, value)
        self.end_headers()

    def cut(self):
        # A plain shutdown of the socket: no TLS close_notify goes out.
        try:
            self.connection.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass  # the client has gone already
        self.close_connection = True

    def reset(self):
        # A reset throws away whatever still waits in the send queue, so it goes out only once
        # the client's system has acknowledged every byte sent (at most 30 s later): the client
        # then holds the headers and the part of the body, and meets the reset reading on.
        fd = self.connection.fileno()
        for _ in range(600):
            unacknowledged = struct.unpack("i", fcntl.ioctl(fd, termios.TIOCOUTQ, b"\0" * 4))[0]
            if unacknowledged == 0:
                break
            time.sleep(0.05)
        # Linger on, for 0 seconds: the close sends an RST in place of the ordinary end of the
        # stream, and no TLS close_notify goes out. The request's reading file shares the socket
        # and keeps it open until it is closed too.
        self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        self.rfile.close()
        self.connection.close()
        self.close_connection = True

    def published(self):
        try:
            with open(os.path.join(folder, "published"), encoding="ascii") as f:
                return {line.strip() for line in f if line.strip()}
        except OSError:
            return set()

    def do_HEAD(self):
        self.scenario = mode()
        extra = ()
        if self.path != INSTALLER_PATH:
            status = 200 if self.path in self.published() else 404
        elif self.scenario == "missing":
            status = 404
        elif self.scenario == "moved":
            status, extra = 301, [("Location", "https://localhost/releases/client/moved.exe")]
        else:
            status = 200
        self.head(status, os.path.getsize(installer_file) if status == 200 else 0, extra)
        self.record(status, 0)

    def do_GET(self):
        self.scenario = mode()
        if self.path != INSTALLER_PATH or self.scenario == "missing":
            body = b"<html><body><h1>404 Not Found</h1></body></html>\n"
            self.head(404, len(body))
            self.wfile.write(body)
            return self.record(404, len(body))
        if self.scenario == "moved":
            body = b"<html><body><h1>301 Moved Permanently</h1></body></html>\n"
            self.head(301, len(body), [("Location", "https://localhost/releases/client/moved.exe")])
            self.wfile.write(body)
            return self.record(301, len(body))
        with open(installer_file, "rb") as f:
            data = f.read()
        if self.scenario == "huge":
            self.head(200, HUGE)
            sent = 0
            try:
                while sent < 1024 * 1024:
                    self.wfile.write(bytes(64 * 1024))
                    sent += 64 * 1024
            except OSError:
                pass  # the client hung up, as it should
            self.cut()
            return self.record(200, sent)
        if self.scenario == "stall":
            self.head(200, len(data))
            half = data[: len(data) // 2]
            self.wfile.write(half)
            self.wfile.flush()
            self.record(200, len(half))
            # Nothing more follows; the connection ends when the client gives up, and the log
            # says which side ended it: "- - stall left 0" or "- - stall timeout 0".
            self.connection.settimeout(120)
            ended = "left"
            try:
                while self.connection.recv(4096):
                    pass
            except socket.timeout:
                ended = "timeout"
            except OSError:
                pass
            with open(os.path.join(folder, "requests.log"), "a", encoding="utf-8") as log:
                log.write(f"- - stall {ended} 0\n")
            self.close_connection = True
            return
        if self.scenario in ("cut", "reset"):
            self.head(200, len(data))
            half = data[: len(data) // 2]
            self.wfile.write(half)
            self.wfile.flush()
            if self.scenario == "cut":
                self.cut()
            else:
                self.reset()
            return self.record(200, len(half))
        self.head(200, len(data))
        self.wfile.write(data)
        self.record(200, len(data))


def context(name):
    c = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    c.load_cert_chain(os.path.join(folder, name + ".pem"), os.path.join(folder, name + ".key"))
    return c


def state(text):
    part = os.path.join(folder, "state.part")
    with open(part, "w", encoding="ascii") as f:
        f.write(text + "\n")
    os.replace(part, os.path.join(folder, "state"))


def hold(connection):
    """Keeps an accepted connection open without a byte in answer until the client gives up."""
    with open(os.path.join(folder, "requests.log"), "a", encoding="utf-8") as log:
        log.write("- - silent - 0\n")
    connection.settimeout(120)
    try:
        while connection.recv(4096):
            pass
    except OSError:
        pass


def plain(connection):
    """Reads the client's greeting and answers it in plain HTTP instead of TLS."""
    with open(os.path.join(folder, "requests.log"), "a", encoding="utf-8") as log:
        log.write("- - plain 400 0\n")
    connection.settimeout(30)
    try:
        connection.recv(4096)
        connection.sendall(b"HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")
    except OSError:
        pass


class Server(http.server.ThreadingHTTPServer):
    """Accepts plain connections and does the TLS handshake in each connection's own thread, so
    that a connection left unanswered on purpose never holds up the next one."""

    daemon_threads = True
    tls = None

    def finish_request(self, request, client_address):
        if mode() == "silent":
            return hold(request)
        if mode() == "plain":
            return plain(request)
        try:
            connection = self.tls.wrap_socket(request, server_side=True)
        except OSError:
            return  # the client refused the handshake (an untrusted certificate): nothing to serve
        try:
            self.RequestHandlerClass(connection, client_address, self)
        finally:
            # Shut as the standard server does: no TLS close_notify goes out.
            self.shutdown_request(connection)


def main():
    trusted, stranger = context("server"), context("stranger")

    def choose(sock, server_name, _):
        if mode() == "stranger":
            sock.context = stranger

    trusted.sni_callback = choose
    try:
        server = Server(ADDRESS, Handler)
    except PermissionError as e:
        sys.exit(f"cannot listen on {ADDRESS[0]}:{ADDRESS[1]}: {e} (port 443 needs root)")
    except OSError as e:
        sys.exit(f"cannot listen on {ADDRESS[0]}:{ADDRESS[1]}: {e} (another program holds the port: stop it first)")
    server.tls = trusted
    state("listening")
    with open(os.path.join(folder, "ready"), "w", encoding="ascii") as f:
        f.write(str(os.getpid()))

    listening = True
    while True:
        closed = mode() == "closed"
        if closed and listening:
            server.socket.close()
            listening = False
            state("closed")
        elif not closed and not listening:
            server.socket = socket.socket(server.address_family, server.socket_type)
            try:
                server.server_bind()
                server.server_activate()
            except OSError as e:
                server.socket.close()
                state(f"failed: cannot listen again: {e}")
                time.sleep(1)
                continue
            listening = True
            state("listening")
        if not listening:
            time.sleep(0.05)
            continue
        # Looks at the mode again at least every 50 ms while no connection comes.
        if select.select([server.socket], [], [], 0.05)[0]:
            server._handle_request_noblock()


main()
