#!/usr/bin/python3
"""A proxy for Janus's HTTP API, for tests: passes every request on to
--janus and every answer back. With --swap-fingerprints the DTLS fingerprint
of each SDP offer Janus sends (a subscription's) is replaced by another one,
as if the server presented another certificate than its SDP names. With
--hold-leave-ms each VideoRoom "leave" request is held that long before it
is passed on, as a slow server would answer it. Listens on 127.0.0.1 on a
port the system picks and prints "port N" once it is ready.
"""

import argparse
import http.server
import json
import re
import sys
import time
import urllib.error
import urllib.request

FINGERPRINT = re.compile(r"a=fingerprint:sha-256 [0-9A-Fa-f:]+")
OTHER = "a=fingerprint:sha-256 " + ":".join(["AB"] * 32)


def rewrite(message):
    """The message with the fingerprints of its offers replaced."""
    if isinstance(message, list):
        return [rewrite(m) for m in message]
    jsep = message.get("jsep") if isinstance(message, dict) else None
    if isinstance(jsep, dict) and jsep.get("type") == "offer":
        jsep["sdp"] = FINGERPRINT.sub(OTHER, jsep.get("sdp", ""))
    return message


def is_leave(body):
    """Whether a request's body is a VideoRoom leave message."""
    try:
        message = json.loads(body.decode())
    except (AttributeError, ValueError):
        return False
    inner = message.get("body") if isinstance(message, dict) else None
    return isinstance(inner, dict) and inner.get("request") == "leave"


def make_handler(janus, swap_fingerprints, hold_leave_ms):
    class Handler(http.server.BaseHTTPRequestHandler):
        def log_message(self, *args):
            pass

        def forward(self, body):
            if hold_leave_ms > 0 and is_leave(body):
                time.sleep(hold_leave_ms / 1000.0)
            request = urllib.request.Request(
                janus + self.path, data=body, method=self.command,
                headers={"Content-Type": "application/json"})
            try:
                with urllib.request.urlopen(request, timeout=70) as answer:
                    status, data = answer.status, answer.read()
            except urllib.error.HTTPError as error:
                status, data = error.code, error.read()
            if swap_fingerprints:
                try:
                    data = json.dumps(rewrite(json.loads(data.decode()))).encode()
                except ValueError:
                    pass
            self.send_response(status)
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            self.wfile.write(data)

        def do_GET(self):
            self.forward(None)

        def do_POST(self):
            length = int(self.headers.get("Content-Length", "0"))
            self.forward(self.rfile.read(length))

    return Handler


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--janus", required=True, help="Janus's HTTP root, http://HOST:8088")
    parser.add_argument("--swap-fingerprints", action="store_true",
                        help="replace the DTLS fingerprint of each offer Janus sends")
    parser.add_argument("--hold-leave-ms", type=int, default=0,
                        help="hold each VideoRoom leave request this long")
    options = parser.parse_args()
    handler = make_handler(options.janus.rstrip("/"), options.swap_fingerprints,
                           options.hold_leave_ms)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    server.daemon_threads = True
    print("port %d" % server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
