#!/usr/bin/python3
"""TCP relay on 127.0.0.1 in front of a test server, to misbehave on purpose.

  --stall-after S   after S seconds of a connection, stop forwarding the
                    server's bytes but keep the connection open
  --drop-after S    after S seconds, close the connection (the relay keeps
                    listening, so the server "comes back" for the next one)
  --max-conns N     serve N connections, then stop listening (refused after)

Prints "PORT <n>" once it listens and "CONN <k>", "STALL <k>", "DROP <k>" as
things happen. Ends when its stdin closes, on SIGTERM, or after --max-seconds.
"""
import argparse
import os
import select
import signal
import socket
import sys
import threading
import time


def say(text):
    print(text, flush=True)


def relay(index, client, upstream_port, args):
    try:
        server = socket.create_connection(("127.0.0.1", upstream_port), timeout=5)
    except OSError as err:
        say("UPSTREAM-FAIL %d %s" % (index, err))
        client.close()
        return
    start = time.monotonic()
    stalled = False
    peers = {client: server, server: client}
    try:
        while True:
            age = time.monotonic() - start
            if args.drop_after and age >= args.drop_after:
                say("DROP %d" % index)
                break
            if args.stall_after and age >= args.stall_after and not stalled:
                stalled = True
                say("STALL %d" % index)
            readable, _, _ = select.select([client, server], [], [], 0.05)
            for sock in readable:
                if sock is server and stalled:
                    continue
                data = sock.recv(65536)
                if not data:
                    return
                peers[sock].sendall(data)
            if stalled:
                # Swallow what the server sends so it never blocks; the client gets nothing.
                if server in readable and not server.recv(65536):
                    return
    except OSError:
        pass
    finally:
        for sock in (client, server):
            try:
                sock.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
            sock.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--upstream-port", type=int, required=True)
    parser.add_argument("--stall-after", type=float, default=0)
    parser.add_argument("--drop-after", type=float, default=0)
    parser.add_argument("--max-conns", type=int, default=0)
    parser.add_argument("--max-seconds", type=int, default=120)
    args = parser.parse_args()

    signal.signal(signal.SIGTERM, lambda *_: os._exit(0))
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(16)
    say("PORT %d" % listener.getsockname()[1])

    deadline = time.monotonic() + args.max_seconds
    served = 0
    while time.monotonic() < deadline:
        readable, _, _ = select.select([listener, sys.stdin], [], [], 0.2)
        if sys.stdin in readable and not os.read(sys.stdin.fileno(), 1):
            break
        if listener in readable:
            client, _ = listener.accept()
            served += 1
            say("CONN %d" % served)
            threading.Thread(target=relay, args=(served, client, args.upstream_port, args),
                             daemon=True).start()
            if args.max_conns and served >= args.max_conns:
                listener.close()
                listener = None
                say("CLOSED")
                while time.monotonic() < deadline:
                    if select.select([sys.stdin], [], [], 0.2)[0] and not os.read(
                            sys.stdin.fileno(), 1):
                        break
                break
    os._exit(0)


if __name__ == "__main__":
    main()
