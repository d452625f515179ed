#!/usr/bin/python3
"""OBS Studio's render counters, asked of its obs-websocket 5 server on this machine.

  bench/obs_stats.py PORT PASSWORD_FILE                      # is it up? (exit status)
  bench/obs_stats.py PORT PASSWORD_FILE --window S --pid PID [--media NAME]

The second form measures a window of S seconds on one connection and prints one line:
"<frames drawn> <CPU seconds of PID> <wall seconds> <activeFps at the end> [<media state>]".
OBS's render thread counts every tick of its canvas frame rate in renderTotalFrames (GetStats),
whether it drew it or not, and the ticks it missed while still drawing in renderSkippedFrames as
well: the frames it drew in the window are the difference of the two counts' growth. It draws
the preview once in each drawn frame. The CPU time is utime + stime of /proc/PID/stat, the whole
process, read right after each GetStats answer; the wall time is between the two answers. The
media state is GetMediaInputStatus's of the Media Source NAME at the end
("OBS_MEDIA_STATE_PLAYING" while it plays).

The server asks for a password (bench/versus_obs.sh makes one per run): the client answers its
challenge as the protocol says, base64(sha256(base64(sha256(password + salt)) + challenge)). Only
the standard library: a plain TCP socket to 127.0.0.1, the HTTP upgrade and unfragmented text
frames, masked from the client as RFC 6455 asks. Exits 1 with the reason on stderr on failure.
"""

import argparse
import base64
import hashlib
import json
import os
import socket
import struct
import sys
import time

TIMEOUT_S = 10.0


class Connection:
    """The socket and a buffered reader over it: the server's first frame may come in the same
    segment as its upgrade answer."""

    def __init__(self, sock):
        self.sock = sock
        self.reader = sock.makefile("rb")

    def sendall(self, data):
        self.sock.sendall(data)

    def close(self):
        self.reader.close()
        self.sock.close()


def recv_exact(conn, n):
    data = conn.reader.read(n)
    if data is None or len(data) < n:
        raise ConnectionError("the server closed the connection")
    return data


def send_frame(conn, opcode, payload):
    header = bytes([0x80 | opcode])  # FIN: one frame a message
    if len(payload) < 126:
        header += bytes([0x80 | len(payload)])
    elif len(payload) < 65536:
        header += bytes([0x80 | 126]) + struct.pack("!H", len(payload))
    else:
        header += bytes([0x80 | 127]) + struct.pack("!Q", len(payload))
    mask = os.urandom(4)
    conn.sendall(header + mask + bytes(b ^ mask[i % 4] for i, b in enumerate(payload)))


def send_text(conn, text):
    send_frame(conn, 0x1, text.encode("utf-8"))


def recv_message(conn):
    """The next text message as JSON; pings are answered, other control frames skipped."""
    while True:
        first, second = recv_exact(conn, 2)
        opcode, length = first & 0x0F, second & 0x7F
        if length == 126:
            length = struct.unpack("!H", recv_exact(conn, 2))[0]
        elif length == 127:
            length = struct.unpack("!Q", recv_exact(conn, 8))[0]
        mask = recv_exact(conn, 4) if second & 0x80 else None
        payload = recv_exact(conn, length)
        if mask:
            payload = bytes(b ^ mask[i % 4] for i, b in enumerate(payload))
        if opcode == 0x8:
            raise ConnectionError(f"the server closed the session: {payload[2:].decode('utf-8', 'replace')}")
        if opcode == 0x9:
            send_frame(conn, 0xA, payload)  # pong
            continue
        if opcode == 0x1 and first & 0x80:
            return json.loads(payload.decode("utf-8"))


def connect(port):
    sock = socket.create_connection(("127.0.0.1", port), timeout=TIMEOUT_S)
    key = base64.b64encode(os.urandom(16)).decode()
    sock.sendall((f"GET / HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                  f"Sec-WebSocket-Key: {key}\r\nSec-WebSocket-Version: 13\r\n"
                  "Sec-WebSocket-Protocol: obswebsocket.json\r\n\r\n").encode())
    conn = Connection(sock)
    lines = []
    while True:
        line = conn.reader.readline(65536)
        if not line:
            raise ConnectionError("the server closed the connection during the upgrade")
        if line in (b"\r\n", b"\n"):
            break
        lines.append(line.strip())
    if not lines or not lines[0].startswith(b"HTTP/1.1 101"):
        raise ConnectionError(f"no upgrade: {lines[0].decode('latin-1') if lines else 'no answer'}")
    expected = base64.b64encode(hashlib.sha1((key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11").encode()).digest())
    accepts = [line.split(b":", 1)[1].strip() for line in lines[1:]
               if line.lower().startswith(b"sec-websocket-accept:")]
    if accepts != [expected]:
        raise ConnectionError("the server's Sec-WebSocket-Accept does not match the key")
    return conn


def identify(conn, password):
    hello = recv_message(conn)
    if hello.get("op") != 0:
        raise ConnectionError(f"expected Hello, got {hello}")
    data = {"rpcVersion": 1, "eventSubscriptions": 0}
    auth = hello["d"].get("authentication")
    if auth:
        secret = base64.b64encode(hashlib.sha256((password + auth["salt"]).encode()).digest())
        data["authentication"] = base64.b64encode(hashlib.sha256(secret + auth["challenge"].encode()).digest()).decode()
    send_text(conn, json.dumps({"op": 1, "d": data}))
    identified = recv_message(conn)
    if identified.get("op") != 2:
        raise ConnectionError(f"not identified: {identified}")


def request(conn, request_type, data=None):
    body = {"requestType": request_type, "requestId": request_type}
    if data:
        body["requestData"] = data
    send_text(conn, json.dumps({"op": 6, "d": body}))
    while True:
        message = recv_message(conn)
        if message.get("op") == 7 and message["d"].get("requestId") == request_type:
            status = message["d"]["requestStatus"]
            if not status.get("result"):
                raise ConnectionError(f"{request_type} failed: {status}")
            return message["d"].get("responseData", {})


def close(conn):
    send_frame(conn, 0x8, struct.pack("!H", 1000))  # a normal closure
    conn.close()


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat", encoding="ascii") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")  # utime, stime


def sample(conn, pid):
    stats = request(conn, "GetStats")
    return stats, cpu_seconds(pid), time.monotonic()


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("port", type=int)
    parser.add_argument("password_file")
    parser.add_argument("--window", type=float, help="seconds to measure")
    parser.add_argument("--pid", type=int, help="OBS's process")
    parser.add_argument("--media", help="a Media Source whose state to print")
    options = parser.parse_args()
    if (options.window is None) != (options.pid is None):
        parser.error("--window and --pid go together")
    with open(options.password_file, encoding="utf-8") as f:
        password = f.read().strip()
    try:
        conn = connect(options.port)
        identify(conn, password)
        if options.window is None:
            request(conn, "GetStats")
            close(conn)
            return
        stats0, cpu0, wall0 = sample(conn, options.pid)
        time.sleep(options.window)
        stats1, cpu1, wall1 = sample(conn, options.pid)
        drawn = ((stats1["renderTotalFrames"] - stats0["renderTotalFrames"])
                 - (stats1["renderSkippedFrames"] - stats0["renderSkippedFrames"]))
        fields = [drawn, f"{cpu1 - cpu0:.3f}", f"{wall1 - wall0:.3f}", f"{stats1['activeFps']:.2f}"]
        if options.media:
            fields.append(request(conn, "GetMediaInputStatus", {"inputName": options.media})["mediaState"])
        close(conn)
    except (OSError, ConnectionError, ValueError, KeyError) as e:
        sys.exit(f"obs_stats: port {options.port}: {e}")
    print(*fields)


if __name__ == "__main__":
    main()
