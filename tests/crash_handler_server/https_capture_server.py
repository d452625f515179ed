#!/usr/bin/env python3
"""A small HTTPS server that records every request it gets, for the crash upload tests.

usage: https_capture_server.py CERT KEY PORT_FILE OUT_DIR STATUS
Listens on 127.0.0.1 (a free port, written to PORT_FILE once listening). For request N it
writes OUT_DIR/N.head (request line and headers as received) and OUT_DIR/N.body (the body,
de-chunked when sent chunked), then OUT_DIR/N.done, and answers STATUS. Runs until killed.
"""
import os
import socket
import ssl
import sys


def read_until(conn, buf, marker):
    while marker not in buf:
        data = conn.recv(65536)
        if not data:
            raise EOFError
        buf += data
    idx = buf.index(marker)
    return buf[:idx], buf[idx + len(marker):]


def read_exact(conn, buf, n):
    while len(buf) < n:
        data = conn.recv(65536)
        if not data:
            raise EOFError
        buf += data
    return buf[:n], buf[n:]


def main():
    cert, key, port_file, out_dir, status = sys.argv[1:6]
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(8)
    with open(port_file + ".tmp", "w") as f:
        f.write(str(listener.getsockname()[1]))
    os.rename(port_file + ".tmp", port_file)
    n = 0
    while True:
        raw, _ = listener.accept()
        try:
            conn = context.wrap_socket(raw, server_side=True)
        except (ssl.SSLError, OSError):
            raw.close()
            continue
        try:
            head, rest = read_until(conn, b"", b"\r\n\r\n")
            headers = {}
            for line in head.split(b"\r\n")[1:]:
                name, _, value = line.partition(b":")
                headers[name.strip().lower()] = value.strip()
            body = b""
            if headers.get(b"transfer-encoding", b"").lower() == b"chunked":
                while True:
                    size_line, rest = read_until(conn, rest, b"\r\n")
                    size = int(size_line.split(b";")[0], 16)
                    chunk, rest = read_exact(conn, rest, size + 2)
                    if size == 0:
                        break
                    body += chunk[:size]
            else:
                body, rest = read_exact(conn, rest, int(headers.get(b"content-length", b"0")))
            n += 1
            with open(os.path.join(out_dir, "%d.head" % n), "wb") as f:
                f.write(head)
            with open(os.path.join(out_dir, "%d.body" % n), "wb") as f:
                f.write(body)
            open(os.path.join(out_dir, "%d.done" % n), "w").close()
            conn.sendall(b"HTTP/1.1 " + status.encode() + b" Answer\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok")
        except (EOFError, OSError, ValueError):
            pass
        finally:
            conn.close()


if __name__ == "__main__":
    main()
