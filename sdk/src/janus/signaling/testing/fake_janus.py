#!/usr/bin/python3
"""A small stand-in for a Janus server (HTTP and WebSocket APIs, VideoRoom
requests) that can answer in hostile ways, for the signalling tests.

Listens on 127.0.0.1 on ports the system picks and prints
"ports HTTP WS" once ready. Lines "sent N" report how many bytes an endless
or huge answer had written when the client hung up; "auth VALUE" reports the
Authorization header of each new connection that carried one.

Behaviours (--mode):
  normal          answers like Janus
  ssrc=VALUE      SDP answers and offers carry a=ssrc:VALUE
  huge-length     the first answer is 50 MB announced by Content-Length
  huge-stream     the first answer is 50 MB without a length (ended by close)
  endless-ws      the first WebSocket answer is a message that never ends
  huge-ws-frame   the first WebSocket answer is one frame of 50 MB
  deep-nesting    server_info holds a member nested 200000 levels deep
  wrong-transaction
                  answers after the session's creation name other transactions
  session-timeout=VALUE
                  server_info carries that session-timeout
--slow-display NAME --delay S: the answers of every handle that joined with
display NAME come S seconds late.
"""

import argparse
import base64
import hashlib
import json
import random
import socket
import socketserver
import struct
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

HUGE = 50 * 1000 * 1000
CHUNK = b" " * 65536
OUT_LOCK = threading.Lock()


def say(line):
    with OUT_LOCK:
        sys.stdout.write(line + "\n")
        sys.stdout.flush()


def sdp(kind, ssrc):
    """An offer or answer with one Opus and one H.264 section."""
    lines = [
        "v=0", "o=- 1 1 IN IP4 127.0.0.1", "s=-", "t=0 0", "a=group:BUNDLE 0 1",
        "m=audio 9 UDP/TLS/RTP/SAVPF 111", "c=IN IP4 127.0.0.1",
        "a=ice-ufrag:fake", "a=ice-pwd:fakefakefakefakefakefake",
        "a=fingerprint:sha-256 " + ":".join(["AB"] * 32),
        "a=setup:" + ("actpass" if kind == "offer" else "active"),
        "a=candidate:1 1 udp 2013266431 127.0.0.1 9 typ host",
        "a=end-of-candidates", "a=mid:0",
        "a=" + ("sendonly" if kind == "offer" else "recvonly"), "a=rtcp-mux",
        "a=rtpmap:111 opus/48000/2", "a=ssrc:%s cname:fake" % ssrc,
        "m=video 9 UDP/TLS/RTP/SAVPF 96", "c=IN IP4 127.0.0.1", "a=mid:1",
        "a=" + ("sendonly" if kind == "offer" else "recvonly"), "a=rtcp-mux",
        "a=rtpmap:96 H264/90000",
        "a=fmtp:96 level-asymmetry-allowed=1;packetization-mode=1;profile-level-id=42e01f",
        "a=ssrc:%s cname:fake" % ssrc,
    ]
    return "\r\n".join(lines) + "\r\n"


class DeepAnswer(dict):
    """An answer with a member nested 200000 levels deep (400 kB): within
    the size cap, too deep to copy by recursion."""

    def dumps(self):
        text = json.dumps(dict(self))
        return text[:-1] + ', "deep": ' + "[" * 200000 + "]" * 200000 + "}"


def dumps(answer):
    return answer.dumps() if isinstance(answer, DeepAnswer) else json.dumps(answer)


class Janus:
    """The server's state: sessions, handles, rooms, and where each
    session's events go."""

    def __init__(self, args):
        self.args = args
        self.lock = threading.Condition()
        self.events = {}  # session -> queued events (HTTP long poll)
        self.sockets = {}  # session -> WebSocket connection
        self.slow = set()  # handles whose answers come late
        self.created = False  # a session exists (wrong-transaction starts after)
        self.hostile_done = False

    def new_id(self):
        return random.randint(1, 2**53)

    def take_hostile(self):
        """True once: whether this answer is the hostile one."""
        with self.lock:
            if self.hostile_done:
                return False
            self.hostile_done = True
            return True

    def ssrc(self):
        mode = self.args.mode
        return mode[5:] if mode.startswith("ssrc=") else "12345"

    def session_timeout(self):
        mode = self.args.mode
        if mode.startswith("session-timeout="):
            return json.loads(mode[len("session-timeout="):])
        return 60

    def handle(self, msg, session, handle):
        """The synchronous answer to one request, and the event that
        completes it later (or None)."""
        kind = msg.get("janus")
        tr = msg.get("transaction")
        if self.created and self.args.mode == "wrong-transaction":
            tr = "other-" + str(tr)
        if kind == "info":
            info = {"janus": "server_info", "transaction": tr, "name": "fake",
                    "session-timeout": self.session_timeout(),
                    "plugins": {"janus.plugin.videoroom": {"name": "VideoRoom"}}}
            if self.args.mode == "deep-nesting":
                return DeepAnswer(info), None
            return info, None
        if kind == "create":
            sid = self.new_id()
            with self.lock:
                self.events[sid] = []
                self.created = True
            return {"janus": "success", "transaction": tr, "data": {"id": sid}}, None
        if kind == "attach":
            return {"janus": "success", "session_id": session, "transaction": tr,
                    "data": {"id": self.new_id()}}, None
        if kind == "keepalive":
            return {"janus": "ack", "session_id": session, "transaction": tr}, None
        if kind in ("detach", "destroy", "trickle"):
            return {"janus": "success" if kind != "trickle" else "ack",
                    "session_id": session, "transaction": tr}, None
        if kind != "message":
            return {"janus": "error", "transaction": tr,
                    "error": {"code": 453, "reason": "Unknown request '%s'" % kind}}, None
        body = msg.get("body", {})
        request = body.get("request")

        def success(data):
            data["videoroom"] = data.get("videoroom", "success")
            return {"janus": "success", "session_id": session, "sender": handle,
                    "transaction": tr,
                    "plugindata": {"plugin": "janus.plugin.videoroom", "data": data}}, None

        def later(data, jsep=None):
            event = {"janus": "event", "session_id": session, "sender": handle,
                     "transaction": tr,
                     "plugindata": {"plugin": "janus.plugin.videoroom", "data": data}}
            if jsep:
                event["jsep"] = jsep
            return {"janus": "ack", "session_id": session, "transaction": tr}, event

        if request == "create":
            return success({"videoroom": "created", "room": random.randint(1, 2**31)})
        if request == "exists":
            return success({"room": body.get("room"), "exists": True})
        if request == "destroy":
            return success({"videoroom": "destroyed", "room": body.get("room")})
        if request == "listparticipants":
            return success({"videoroom": "participants", "room": body.get("room"),
                            "participants": []})
        if request == "join" and body.get("ptype") == "publisher":
            return later({"videoroom": "joined", "room": body.get("room"), "id": self.new_id(),
                          "private_id": self.new_id(), "publishers": [], "attendees": []})
        if request == "join":
            return later({"videoroom": "attached", "room": body.get("room")},
                         {"type": "offer", "sdp": sdp("offer", self.ssrc())})
        if request == "configure":
            jsep = None
            if "jsep" in msg:
                jsep = {"type": "answer", "sdp": sdp("answer", self.ssrc())}
            return later({"videoroom": "event", "configured": "ok"}, jsep)
        if request in ("start", "leave", "unpublish"):
            return later({"videoroom": "event", request + "ed": "ok"})
        return success({})

    def late(self, msg, handle):
        """Whether the answer comes late: the handle joined (or joins now)
        with the slow display."""
        display = msg.get("body", {}).get("display")
        with self.lock:
            if display is not None and display == self.args.slow_display:
                self.slow.add(handle)
            return handle in self.slow

    def queue_event(self, session, event):
        with self.lock:
            ws = self.sockets.get(session)
            if ws is None:
                self.events.setdefault(session, []).append(event)
                self.lock.notify_all()
                return
        ws.send_text(json.dumps(event).encode())

    def poll(self, session, timeout=5.0):
        deadline = time.monotonic() + timeout
        with self.lock:
            while not self.events.get(session):
                left = deadline - time.monotonic()
                if left <= 0:
                    return [{"janus": "keepalive"}]
                self.lock.wait(left)
            events, self.events[session] = self.events[session], []
            return events

    def answer(self, msg, session, handle, deliver):
        """Runs one request: deliver(answer) at once, its event later; both
        late for a slow handle (then on a thread of its own)."""
        late = self.late(msg, handle)

        def run():
            if late:
                time.sleep(self.args.delay)
            reply, event = self.handle(msg, session, handle)
            deliver(reply)
            if event is not None:
                self.queue_event(msg.get("session_id", session), event)
        if late:
            threading.Thread(target=run, daemon=True).start()
        else:
            run()


def send_counting(write, data_source):
    """Writes chunks until the peer hangs up; reports the bytes written."""
    sent = 0
    try:
        for chunk in data_source:
            write(chunk)
            sent += len(chunk)
    except (BrokenPipeError, ConnectionResetError, OSError):
        pass
    say("sent %d" % sent)


def huge_body():
    for _ in range(HUGE // len(CHUNK)):
        yield CHUNK


class HttpHandler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def ids(self):
        parts = [p for p in self.path.split("?")[0].split("/") if p]
        ids = [int(p) for p in parts[1:3]]
        return (ids + [0, 0])[:2]

    def note_auth(self):
        if self.headers.get("Authorization"):
            say("auth " + self.headers.get("Authorization"))

    def reply(self, obj):
        data = dumps(obj).encode()
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def hostile(self):
        mode = self.server.janus.args.mode
        if mode not in ("huge-length", "huge-stream") or not self.server.janus.take_hostile():
            return False
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        if mode == "huge-length":
            self.send_header("Content-Length", str(HUGE))
        else:
            self.send_header("Connection", "close")
            self.close_connection = True
        self.end_headers()
        send_counting(self.wfile.write, huge_body())
        return True

    def do_GET(self):
        self.note_auth()
        session, _ = self.ids()
        if self.hostile():
            return
        events = self.server.janus.poll(session)
        self.reply(events)

    def do_POST(self):
        self.note_auth()
        length = int(self.headers.get("Content-Length", "0"))
        msg = json.loads(self.rfile.read(length) or b"{}")
        if self.hostile():
            return
        session, handle = self.ids()
        msg.setdefault("session_id", session)
        done = threading.Event()
        box = []

        def deliver(answer):
            box.append(answer)
            done.set()
        self.server.janus.answer(msg, session, handle, deliver)
        done.wait()
        self.reply(box[0])


class WsConnection:
    """One WebSocket client: RFC 6455 frames, text only."""

    def __init__(self, sock):
        self.sock = sock
        self.lock = threading.Lock()

    def send_frame(self, opcode, payload, fin=True):
        head = bytes([(0x80 if fin else 0) | opcode])
        n = len(payload)
        if n < 126:
            head += bytes([n])
        elif n < 65536:
            head += bytes([126]) + struct.pack(">H", n)
        else:
            head += bytes([127]) + struct.pack(">Q", n)
        with self.lock:
            self.sock.sendall(head + payload)

    def send_text(self, data):
        try:
            self.send_frame(0x1, data)
        except OSError:
            pass

    def read_exact(self, n):
        data = b""
        while len(data) < n:
            chunk = self.sock.recv(n - len(data))
            if not chunk:
                raise ConnectionError("closed")
            data += chunk
        return data

    def read_message(self):
        head = self.read_exact(2)
        opcode = head[0] & 0x0F
        n = head[1] & 0x7F
        if n == 126:
            n = struct.unpack(">H", self.read_exact(2))[0]
        elif n == 127:
            n = struct.unpack(">Q", self.read_exact(8))[0]
        mask = self.read_exact(4) if head[1] & 0x80 else b"\0\0\0\0"
        payload = bytes(b ^ mask[i % 4] for i, b in enumerate(self.read_exact(n)))
        return opcode, payload


class WsHandler(socketserver.BaseRequestHandler):
    def handle(self):
        sock = self.request
        request = b""
        while b"\r\n\r\n" not in request:
            chunk = sock.recv(4096)
            if not chunk:
                return
            request += chunk
        headers = {}
        for line in request.decode("latin-1").split("\r\n")[1:]:
            if ":" in line:
                key, value = line.split(":", 1)
                headers[key.strip().lower()] = value.strip()
        if "authorization" in headers:
            say("auth " + headers["authorization"])
        accept = base64.b64encode(hashlib.sha1(
            (headers.get("sec-websocket-key", "") +
             "258EAFA5-E914-47DA-95CA-C5AB0DC85B11").encode()).digest()).decode()
        sock.sendall(("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n"
                      "Connection: Upgrade\r\nSec-WebSocket-Accept: %s\r\n"
                      "Sec-WebSocket-Protocol: janus-protocol\r\n\r\n" % accept).encode())
        ws = WsConnection(sock)
        janus = self.server.janus
        while True:
            try:
                opcode, payload = ws.read_message()
            except (ConnectionError, OSError):
                return
            if opcode == 0x8:
                return
            if opcode == 0x9:
                ws.send_frame(0xA, payload)
                continue
            msg = json.loads(payload)
            mode = janus.args.mode
            if mode in ("endless-ws", "huge-ws-frame") and janus.take_hostile():
                self.hostile_ws(ws, mode)
                return
            session = msg.get("session_id", 0)
            if msg.get("janus") == "create":
                def deliver_create(answer, ws=ws):
                    with janus.lock:
                        janus.sockets[answer["data"]["id"]] = ws
                    ws.send_text(dumps(answer).encode())
                janus.answer(msg, session, msg.get("handle_id", 0), deliver_create)
                continue
            janus.answer(msg, session, msg.get("handle_id", 0),
                         lambda answer: ws.send_text(dumps(answer).encode()))

    def hostile_ws(self, ws, mode):
        if mode == "huge-ws-frame":
            head = bytes([0x81, 127]) + struct.pack(">Q", HUGE)
            send_counting(ws.sock.sendall, [head] + list(huge_body()))
            return

        piece = b" " * 60000

        def fragments():
            yield bytes([0x01, 126]) + struct.pack(">H", len(piece)) + piece
            while True:
                yield bytes([0x00, 126]) + struct.pack(">H", len(piece)) + piece
        send_counting(ws.sock.sendall, fragments())


class WsServer(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--mode", default="normal")
    parser.add_argument("--slow-display", default=None)
    parser.add_argument("--delay", type=float, default=5.0)
    args = parser.parse_args()
    janus = Janus(args)
    http = ThreadingHTTPServer(("127.0.0.1", 0), HttpHandler)
    http.daemon_threads = True
    http.janus = janus
    ws = WsServer(("127.0.0.1", 0), WsHandler)
    ws.janus = janus
    for server in (http, ws):
        threading.Thread(target=server.serve_forever, daemon=True).start()
    say("ports %d %d" % (http.server_address[1], ws.server_address[1]))
    # Ends with its parent: stdin closes when the test goes.
    sys.stdin.read()


if __name__ == "__main__":
    main()
