#!/usr/bin/python3
"""An HTTPS server with canned replies, for the tests of HTTPS clients.

usage: canned_https_server.py CERT KEY FOLDER

Listens on 127.0.0.1 on a free port, written to FOLDER/port once it listens. For every request
(any method) it reads the body, if there is one (de-chunked when sent chunked, else as long as
its Content-Length), writes it to FOLDER/body_N (N counts the requests from 1), then appends one
JSON line {"target": ..., "head": ..., "time": ..., "body": "body_N"} (the request target as
sent, the request line and headers each ending in CRLF, when it came in seconds since 1970) to
FOLDER/requests.jsonl, all before it replies. It then reads FOLDER/replies.json (again for every
request, so a test may change it between requests): an object from request paths (the target
without its query) to lists of steps, each {"send": text} (written as UTF-8 bytes, exactly as
given: status line, headers and body, correct or broken), {"sleep": seconds} or {"hold": path}
(waits until a file of that path exists, at most 120 s: a reply the test lets go when it is
ready). After the last step the connection is closed. FOLDER/handshakes.json, when there is one
(read at every connection), is a list of seconds: the Nth connection waits that long before its
TLS handshake, as a server or link that is slow to answer would (the connections after the list
wait none). FOLDER/connections holds the count of connections accepted so far, written as each
comes, before its wait. Each handshake's end is appended to FOLDER/handshakes.jsonl as one JSON
line {"connection": N, "done": true or false, "error": text, "time": ...}. While FOLDER/fresh
exists (looked at for every connection), each connection presents a self-signed certificate of
its own (for 127.0.0.1 and localhost), made by openssl as it comes, in place of CERT: a server
that makes a new certificate at each start, or a broken one. A path with no reply
gets a 404 with an HTML page. A request whose body cannot be read (cut short, a broken chunk
size) is not recorded and gets no reply.
Runs until killed; one thread per connection, so a stalled reply holds up no other.
"""
import http.server
import json
import os
import socketserver
import ssl
import subprocess
import sys
import threading
import time

NOT_FOUND = ("HTTP/1.1 404 Not Found\r\nContent-Type: text/html\r\nContent-Length: 22\r\n"
             "Connection: close\r\n\r\n<html>not found</html>")


def main():
    cert, key, folder = sys.argv[1:4]
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    lock = threading.Lock()

    def fresh_context(number):
        cert = os.path.join(folder, "fresh_%d.pem" % number)
        key = os.path.join(folder, "fresh_%d.key" % number)
        subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                        "-nodes", "-days", "2", "-subj", "/CN=127.0.0.1",
                        "-addext", "subjectAltName=IP:127.0.0.1,DNS:localhost", "-keyout", key, "-out", cert],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
        made = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        made.load_cert_chain(cert, key)
        return made

    recorded = [0]  # requests recorded so far (under the lock)
    connections = [0]  # connections accepted so far (under the lock)

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def setup(self):
            # The handshake on the connection's own thread: a client that stalls or refuses
            # the certificate holds up nobody else.
            with lock:
                connections[0] += 1
                number = connections[0]
                with open(os.path.join(folder, "connections.tmp"), "w") as f:
                    f.write(str(number))
                os.rename(os.path.join(folder, "connections.tmp"), os.path.join(folder, "connections"))
            try:
                with open(os.path.join(folder, "handshakes.json")) as f:
                    delays = json.load(f)
            except (OSError, ValueError):
                delays = []
            if number <= len(delays):
                time.sleep(delays[number - 1])
            presented = context
            if os.path.exists(os.path.join(folder, "fresh")):
                presented = fresh_context(number)
            try:
                self.request = presented.wrap_socket(self.request, server_side=True)
                error = None
            except (OSError, ssl.SSLError) as e:
                error = e
            with lock:
                with open(os.path.join(folder, "handshakes.jsonl"), "a") as f:
                    f.write(json.dumps({"connection": number, "done": error is None,
                                        "error": "" if error is None else repr(error), "time": time.time()}) + "\n")
            if error is not None:
                raise error
            super().setup()

        def read_body(self):
            if self.headers.get("Transfer-Encoding", "").strip().lower() == "chunked":
                body = b""
                while True:
                    size = int(self.rfile.readline(65537).split(b";")[0].strip(), 16)
                    if size == 0:
                        while self.rfile.readline(65537).strip():
                            pass  # trailer fields, up to the empty line
                        return body
                    chunk = self.rfile.read(size + 2)
                    if len(chunk) != size + 2 or chunk[size:] != b"\r\n":
                        raise ValueError("chunk cut short")
                    body += chunk[:size]
            length = int(self.headers.get("Content-Length", "0"))
            body = self.rfile.read(length)
            if len(body) != length:
                raise ValueError("body cut short")
            return body

        def handle_any(self):
            came = time.time()
            head = self.requestline + "\r\n" + "".join(f"{k}: {v}\r\n" for k, v in self.headers.items())
            try:
                body = self.read_body()
            except (OSError, ValueError):
                self.close_connection = True
                return
            with lock:
                recorded[0] += 1
                name = "body_%d" % recorded[0]
                # The body first: a reader that sees the request's line finds its body.
                with open(os.path.join(folder, name), "wb") as f:
                    f.write(body)
                with open(os.path.join(folder, "requests.jsonl"), "a") as f:
                    f.write(json.dumps({"target": self.path, "head": head, "time": came, "body": name}) + "\n")
            try:
                with open(os.path.join(folder, "replies.json")) as f:
                    replies = json.load(f)
            except (OSError, ValueError):
                replies = {}
            steps = replies.get(self.path.split("?", 1)[0], [{"send": NOT_FOUND}])
            for step in steps:
                if "sleep" in step:
                    time.sleep(step["sleep"])
                elif "hold" in step:
                    until = time.time() + 120
                    while not os.path.exists(step["hold"]) and time.time() < until:
                        time.sleep(0.05)
                else:
                    self.wfile.write(step["send"].encode("utf-8"))
                    self.wfile.flush()
            self.close_connection = True

        do_GET = do_POST = do_PUT = do_DELETE = do_PATCH = handle_any

        def log_message(self, format, *args):
            pass

    class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
        daemon_threads = True
        allow_reuse_address = True

        def handle_error(self, request, client_address):
            pass  # a client that went away or refused the certificate

    server = Server(("127.0.0.1", 0), Handler)
    with open(os.path.join(folder, "port.tmp"), "w") as f:
        f.write(str(server.server_address[1]))
    os.rename(os.path.join(folder, "port.tmp"), os.path.join(folder, "port"))
    server.serve_forever()


if __name__ == "__main__":
    main()
