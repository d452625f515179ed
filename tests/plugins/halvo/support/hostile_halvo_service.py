#!/usr/bin/python3
# A hostile Halvo service for the tests, on Python's own TLS (the ssl module over OpenSSL): TLS 1.3
# with a client certificate of the test authority required, Halvo frames (an unsigned 64-bit
# little-endian length, then the body) whose bodies the test hands over as hex, so this service
# needs no CBOR of its own. Each connection is read: its first frame (the authentication request)
# is answered with the success frame, every later one with a heartbeat and an authenticated
# heartbeat. Once the test writes "stop-reading" on standard input, every connection, present
# and later, stops reading after the authentication request: it goes on sending both heartbeats
# once a second, so the client sees a live service, but takes nothing more, and its small receive
# buffer lets the client's writer fill up soon. "read" makes later connections read again.
#
# Usage: hostile_halvo_service.py <certificate.pem> <key.pem> <ca.pem> <success hex> <heartbeat hex>
#                                 <authenticated heartbeat hex>
# Standard output, one line each, flushed: "listening <port>", "accepted <n>", "authenticated <n>",
# "stalled <n>" (connection n reads no more), "frames <n> <count>" (each frame read), "closed <n>".

import os
import select
import socket
import ssl
import struct
import sys
import threading
import time

lock = threading.Lock()
stop_reading = False


def say(line):
    with lock:
        sys.stdout.write(line + "\n")
        sys.stdout.flush()


def frame(body):
    return struct.pack("<Q", len(body)) + body


def read_exactly(conn, n):
    data = b""
    while len(data) < n:
        chunk = conn.recv(n - len(data))
        if not chunk:
            raise ConnectionError("closed")
        data += chunk
    return data


def read_frame(conn):
    (length,) = struct.unpack("<Q", read_exactly(conn, 8))
    return read_exactly(conn, length)


def serve(conn, n, success, heartbeats):
    send_lock = threading.Lock()

    def send(data):
        with send_lock:
            conn.sendall(data)

    try:
        read_frame(conn)
        send(success)
        say("authenticated %d" % n)
        count = 1
        while True:
            with lock:
                stalled = stop_reading
            if stalled:
                break
            if conn.pending() == 0 and not select.select([conn], [], [], 0.2)[0]:
                continue
            read_frame(conn)
            count += 1
            say("frames %d %d" % (n, count))
            send(heartbeats)
        say("stalled %d" % n)
        # Alive but deaf: heartbeats go out, nothing comes in.
        while True:
            send(heartbeats)
            time.sleep(1.0)
    except (OSError, ConnectionError, ValueError):
        pass
    finally:
        say("closed %d" % n)
        try:
            conn.close()
        except OSError:
            pass


def commands():
    global stop_reading
    for line in sys.stdin:
        word = line.strip()
        with lock:
            if word == "stop-reading":
                stop_reading = True
            elif word == "read":
                stop_reading = False
        say("command " + word)
    # The test has gone: so does the service.
    sys.stdout.flush()
    os._exit(0)


def main():
    cert, key, ca, success_hex, heartbeat_hex, authed_hex = sys.argv[1:7]
    success = frame(bytes.fromhex(success_hex))
    heartbeats = frame(bytes.fromhex(heartbeat_hex)) + frame(bytes.fromhex(authed_hex))
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.minimum_version = ssl.TLSVersion.TLSv1_3
    context.load_cert_chain(cert, key)
    context.load_verify_locations(ca)
    context.verify_mode = ssl.CERT_REQUIRED
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    # Taken over by every accepted connection: a window that fills after a few records.
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
    listener.bind(("127.0.0.1", 0))
    listener.listen(8)
    say("listening %d" % listener.getsockname()[1])
    threading.Thread(target=commands, daemon=True).start()
    n = 0
    while True:
        raw, _ = listener.accept()
        n += 1
        say("accepted %d" % n)
        try:
            conn = context.wrap_socket(raw, server_side=True)
        except (OSError, ssl.SSLError) as error:
            say("handshake-failed %d %s" % (n, error))
            raw.close()
            continue
        threading.Thread(target=serve, args=(conn, n, success, heartbeats), daemon=True).start()


main()
