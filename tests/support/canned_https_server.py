#!/usr/bin/python3
"""An HTTPS server with canned replies, for the tests of HTTPS clients.

usage: canned_https_server.py CERT KEY FOLDER

Listens on 127.0.0.1 on a free port, written to FOLDER/port once it listens. For every GET it
appends one JSON line {"target": ..., "head": ..., "time": ...} (the request target as sent, the
request's head, when it came in seconds since 1970) to FOLDER/requests.jsonl, then reads FOLDER/replies.json (again for every request, so a
test may change it between requests): an object from request paths (the target without its
query) to lists of steps, each {"send": text} (written as UTF-8 bytes, exactly as given: status
line, headers and body, correct or broken) or {"sleep": seconds}. After the last step the
connection is closed. A path with no reply gets a 404 with an HTML page. Runs until killed; one
thread per connection, so a stalled reply holds up no other.
"""
import http.server
import json
import os
import socketserver
import ssl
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

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def setup(self):
            # The handshake on the connection's own thread: a client that stalls or refuses
            # the certificate holds up nobody else.
            self.request = context.wrap_socket(self.request, server_side=True)
            super().setup()

        def do_GET(self):
            head = self.requestline + "\r\n" + str(self.headers)
            with lock:
                with open(os.path.join(folder, "requests.jsonl"), "a") as f:
                    f.write(json.dumps({"target": self.path, "head": head, "time": time.time()}) + "\n")
            try:
                with open(os.path.join(folder, "replies.json")) as f:
                    replies = json.load(f)
            except (OSError, ValueError):
                replies = {}
            steps = replies.get(self.path.split("?", 1)[0], [{"send": NOT_FOUND}])
            for step in steps:
                if "sleep" in step:
                    time.sleep(step["sleep"])
                else:
                    self.wfile.write(step["send"].encode("utf-8"))
                    self.wfile.flush()
            self.close_connection = True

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
