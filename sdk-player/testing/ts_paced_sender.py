#!/usr/bin/python3
"""Sends an MPEG-TS file over UDP to 127.0.0.1, to one or more ports at once,
paced by the video's presentation times, and says when each video frame went
out, for latency measurements on the receiving side.

The stream is cut at every video PES start: chunk k holds video frame k (and
what follows it up to frame k+1). After chunk k is sent to every port it
prints "SENT <pts, 90 kHz> <CLOCK_MONOTONIC ns>"; at the end "DONE".
"""
import argparse
import socket
import sys
import time

TS = 188
PER_DATAGRAM = 7


def pes_pts(packet):
    """PTS of a PES that starts in this TS packet, or None."""
    offset = 4
    if packet[3] & 0x20:  # adaptation field
        offset += 1 + packet[4]
    pes = packet[offset:]
    if len(pes) < 14 or pes[0:3] != b"\x00\x00\x01" or not (pes[7] & 0x80):
        return None
    p = pes[9:14]
    return (((p[0] >> 1) & 7) << 30) | (p[1] << 22) | ((p[2] >> 1) << 15) | (p[3] << 7) | (p[4] >> 1)


def chunks(data, video_pid):
    """(pts, bytes) per video frame; the bytes before the first frame go with it."""
    current, pts = bytearray(), None
    for at in range(0, len(data) - TS + 1, TS):
        packet = data[at:at + TS]
        pid = ((packet[1] & 0x1F) << 8) | packet[2]
        if pid == video_pid and packet[1] & 0x40:
            start = pes_pts(packet)
            if start is not None:
                if pts is not None:
                    yield pts, bytes(current)
                    current = bytearray()
                pts = start
        current += packet
    if pts is not None:
        yield pts, bytes(current)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--file", required=True)
    parser.add_argument("--port", type=int, action="append", required=True)
    parser.add_argument("--video-pid", type=int, default=0x100)
    args = parser.parse_args()

    data = open(args.file, "rb").read()
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_SNDBUF, 1 << 20)
    targets = [("127.0.0.1", p) for p in args.port]
    start_ns, first_pts = None, None
    for index, (pts, chunk) in enumerate(chunks(data, args.video_pid)):
        if start_ns is None:
            start_ns, first_pts = time.monotonic_ns() + 100_000_000, pts
        due = start_ns + (pts - first_pts) * 1_000_000_000 // 90000
        wait = (due - time.monotonic_ns()) / 1e9
        if wait > 0:
            time.sleep(wait)
        # Alternate the order so that no receiver is always second.
        order = targets if index % 2 == 0 else targets[::-1]
        step = TS * PER_DATAGRAM
        for target in order:
            for at in range(0, len(chunk), step):
                sock.sendto(chunk[at:at + step], target)
        print("SENT %d %d" % (pts, time.monotonic_ns()), flush=True)
    print("DONE", flush=True)


if __name__ == "__main__":
    sys.exit(main())
