#!/usr/bin/python3
"""An independent WebRTC receiver for tests: subscribes through Janus's HTTP
API to the first publisher with video in a VideoRoom room, decodes what it
receives with aiortc (libavcodec underneath) for --seconds counted from the
first decoded picture, and prints one JSON line:

  {"video_frames": N, "sizes": {"WxH": n, ...}, "audio_frames": N,
   "audio_seconds": S, "tone_hz": F, "feed": ID}

tone_hz is the strongest frequency of the decoded audio (mono mix), null
without audio. ICE gathers on --ice-address only and uses no STUN server.
Errors print {"error": "..."} and exit 1.

Run it with Debian's /usr/bin/python3 (python3-aiortc).
"""

import argparse
import asyncio
import json
import os
import random
import string
import sys
import time
import urllib.request

import aioice.ice
import numpy
from aiortc import RTCConfiguration, RTCPeerConnection, RTCSessionDescription
from aiortc.mediastreams import MediaStreamError

VIDEOROOM = "janus.plugin.videoroom"


def transaction():
    return "".join(random.choice(string.ascii_letters) for _ in range(12))


def request(url, body=None, timeout=10):
    data = None if body is None else json.dumps(body).encode()
    req = urllib.request.Request(url, data=data, method="GET" if body is None else "POST",
                                 headers={"Content-Type": "application/json"})
    with urllib.request.urlopen(req, timeout=timeout) as answer:
        return json.loads(answer.read().decode())


class Janus:
    """One session and one VideoRoom handle; asynchronous answers are read
    from the long poll, in the caller's thread pool."""

    def __init__(self, base):
        self.base = base.rstrip("/")
        self.session = None
        self.handle = None

    async def call(self, path, body=None, timeout=10):
        loop = asyncio.get_running_loop()
        return await loop.run_in_executor(None, request, self.base + path, body, timeout)

    async def open(self):
        answer = await self.call("", {"janus": "create", "transaction": transaction()})
        self.session = answer["data"]["id"]
        answer = await self.call("/%d" % self.session, {
            "janus": "attach", "plugin": VIDEOROOM, "transaction": transaction()})
        self.handle = answer["data"]["id"]

    async def message(self, body, jsep=None, timeout=15):
        """(plugin data, jsep) of the answer to body, waiting for the event
        of an acknowledged request."""
        tid = transaction()
        msg = {"janus": "message", "body": body, "transaction": tid}
        if jsep:
            msg["jsep"] = jsep
        answer = await self.call("/%d/%d" % (self.session, self.handle), msg)
        deadline = time.monotonic() + timeout
        while answer.get("janus") == "ack" or answer.get("transaction") != tid:
            if time.monotonic() > deadline:
                raise RuntimeError("no answer to %s" % body.get("request"))
            events = await self.call("/%d?maxev=1" % self.session, None, timeout=30)
            answer = events[0] if isinstance(events, list) and events else events
            if not isinstance(answer, dict):
                answer = {}
        if answer.get("janus") == "error":
            raise RuntimeError("%s: %s" % (body.get("request"), answer.get("error")))
        data = answer.get("plugindata", {}).get("data", {})
        if "error" in data:
            raise RuntimeError("%s: %s" % (body.get("request"), data["error"]))
        return data, answer.get("jsep")


async def find_feed(janus, room, wait_s):
    """The id of the room's first publisher with video, waiting for one."""
    deadline = time.monotonic() + wait_s
    while time.monotonic() < deadline:
        data, _ = await janus.message({"request": "listparticipants", "room": room})
        for participant in data.get("participants", []):
            if participant.get("publisher"):
                return participant["id"]
        await asyncio.sleep(0.5)
    raise RuntimeError("no publisher in room %d" % room)


async def list_room(janus, wait_s):
    """The first room that is not Janus's sample room 1234."""
    deadline = time.monotonic() + wait_s
    while time.monotonic() < deadline:
        data, _ = await janus.message({"request": "list"})
        rooms = [r["room"] for r in data.get("list", []) if r.get("room") != 1234]
        if rooms:
            return rooms[0]
        await asyncio.sleep(0.5)
    raise RuntimeError("no room")


def strongest_hz(samples, rate):
    if len(samples) < rate // 10:
        return None
    window = numpy.hanning(len(samples))
    spectrum = numpy.abs(numpy.fft.rfft(samples * window))
    spectrum[0] = 0
    return float(numpy.argmax(spectrum)) * rate / len(samples)


async def run(options):
    janus = Janus(options.url)
    await janus.open()
    room = options.room if options.room else await list_room(janus, options.wait)
    feed = await find_feed(janus, room, options.wait)
    _, offer = await janus.message({"request": "join", "ptype": "subscriber", "room": room,
                                    "streams": [{"feed": feed}]})
    if not offer:
        raise RuntimeError("no offer from the subscription")
    pc = RTCPeerConnection(RTCConfiguration(iceServers=[]))
    figures = {"video_frames": 0, "sizes": {}, "audio_frames": 0, "feed": feed}
    audio = []
    audio_rate = [48000]
    first_picture = asyncio.get_running_loop().create_future()
    counting = [True]  # until --seconds after the first picture
    tasks = []

    async def consume(track):
        try:
            while True:
                frame = await track.recv()
                if track.kind == "video":
                    if not first_picture.done():
                        first_picture.set_result(time.monotonic())
                    if not counting[0]:
                        continue
                    figures["video_frames"] += 1
                    size = "%dx%d" % (frame.width, frame.height)
                    figures["sizes"][size] = figures["sizes"].get(size, 0) + 1
                elif counting[0] and first_picture.done():
                    figures["audio_frames"] += 1
                    pcm = frame.to_ndarray().astype(numpy.float64)
                    channels = len(frame.layout.channels)
                    audio_rate[0] = frame.sample_rate
                    audio.append(pcm.reshape(-1, channels).mean(axis=1))
        except (MediaStreamError, asyncio.CancelledError):
            pass

    @pc.on("track")
    def on_track(track):
        tasks.append(asyncio.ensure_future(consume(track)))

    await pc.setRemoteDescription(RTCSessionDescription(sdp=offer["sdp"], type=offer["type"]))
    await pc.setLocalDescription(await pc.createAnswer())
    answer = pc.localDescription
    await janus.message({"request": "start"}, jsep={"type": answer.type, "sdp": answer.sdp})
    try:
        await asyncio.wait_for(first_picture, options.wait)
    except asyncio.TimeoutError:
        raise RuntimeError("no picture decoded within %d s" % options.wait)
    await asyncio.sleep(options.seconds)
    counting[0] = False
    samples = numpy.concatenate(audio) if audio else numpy.zeros(0)
    figures["audio_seconds"] = len(samples) / audio_rate[0]
    figures["tone_hz"] = strongest_hz(samples, audio_rate[0])
    print(json.dumps(figures), flush=True)
    for task in tasks:
        task.cancel()
    await pc.close()
    return 0


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--url", required=True, help="Janus HTTP API, http://HOST:8088/janus")
    parser.add_argument("--room", type=int, default=0, help="room number (0: the first listed)")
    parser.add_argument("--ice-address", required=True, help="the only address ICE gathers on")
    parser.add_argument("--seconds", type=float, default=12, help="decoding time")
    parser.add_argument("--wait", type=int, default=20, help="seconds to wait for a publisher")
    options = parser.parse_args()
    address = options.ice_address
    aioice.ice.get_host_addresses = lambda use_ipv4, use_ipv6: [address]
    code = 1
    try:
        code = asyncio.run(run(options))
    except Exception as error:  # everything the test should see as one line
        print(json.dumps({"error": "%s: %s" % (type(error).__name__, error)}), flush=True)
    sys.stdout.flush()
    os._exit(code)


if __name__ == "__main__":
    main()
