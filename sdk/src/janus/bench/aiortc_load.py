#!/usr/bin/python3
"""Reference load generator on aiortc for the users-per-core benchmark.

Rooms of N users on a Janus VideoRoom (HTTP API): every user publishes the
H.264 of an MP4 file (passed through, not re-encoded) and Opus encoded from
a WAV file, and subscribes to every other user of its room. After the ramp
it measures its own CPU time over the measuring window and prints one line:
"users=U pcs=P wall=W cpu=C". Only the Janus address given is contacted (no
STUN server)."""

import argparse
import asyncio
import faulthandler
import json
import random
import resource
import time
import sys
import urllib.request

from aiortc import RTCConfiguration, RTCPeerConnection, RTCSessionDescription
from aiortc.contrib.media import MediaBlackhole, MediaPlayer


class Janus:
    def __init__(self, base):
        self.base = base

    def _post(self, path, body):
        body = dict(body)
        body.setdefault("transaction", str(random.getrandbits(48)))
        request = urllib.request.Request(self.base + path, json.dumps(body).encode(),
                                         {"Content-Type": "application/json"})
        with urllib.request.urlopen(request, timeout=10) as answer:
            return json.loads(answer.read())

    def _poll_event(self, session, transaction_done):
        while True:
            with urllib.request.urlopen(f"{self.base}/{session}?maxev=1", timeout=40) as answer:
                event = json.loads(answer.read())
            for e in event if isinstance(event, list) else [event]:
                if transaction_done(e):
                    return e

    async def call(self, path, body):
        return await asyncio.to_thread(self._post, path, body)


async def message(janus, session, handle, body, jsep=None, want_event=True):
    request = {"janus": "message", "body": body}
    if jsep:
        request["jsep"] = jsep
    transaction = str(random.getrandbits(48))
    request["transaction"] = transaction
    answer = await asyncio.to_thread(janus._post, f"/{session}/{handle}", request)
    if answer.get("janus") != "ack" or not want_event:
        return answer
    return await asyncio.to_thread(
        janus._poll_event, session, lambda e: e.get("transaction") == transaction)


async def attach(janus, session):
    answer = await janus.call(f"/{session}", {"janus": "attach", "plugin": "janus.plugin.videoroom"})
    return answer["data"]["id"]


async def publish(janus, session, room, name, video, audio, pcs):
    handle = await attach(janus, session)
    joined = await message(janus, session, handle,
                           {"request": "join", "ptype": "publisher", "room": room, "display": name})
    data = joined["plugindata"]["data"]
    pc = RTCPeerConnection(RTCConfiguration(iceServers=[]))
    pcs.append(pc)
    pc.addTrack(MediaPlayer(video, decode=False, loop=True).video)
    pc.addTrack(MediaPlayer(audio, loop=True).audio)
    await pc.setLocalDescription(await pc.createOffer())
    answer = await message(janus, session, handle, {"request": "configure", "audio": True, "video": True},
                           {"type": "offer", "sdp": pc.localDescription.sdp})
    await pc.setRemoteDescription(RTCSessionDescription(**answer["jsep"]))
    return data["id"], data.get("private_id")


async def subscribe(janus, session, room, feed, private_id, pcs, sinks):
    handle = await attach(janus, session)
    body = {"request": "join", "ptype": "subscriber", "room": room, "streams": [{"feed": feed}]}
    if private_id:
        body["private_id"] = private_id
    offer = await message(janus, session, handle, body)
    pc = RTCPeerConnection(RTCConfiguration(iceServers=[]))
    pcs.append(pc)
    sink = MediaBlackhole()
    sinks.append(sink)
    pc.on("track", lambda track: sink.addTrack(track))
    await pc.setRemoteDescription(RTCSessionDescription(**offer["jsep"]))
    await pc.setLocalDescription(await pc.createAnswer())
    await sink.start()
    await message(janus, session, handle, {"request": "start"},
                  {"type": "answer", "sdp": pc.localDescription.sdp})


def progress(text):
    print(text, file=sys.stderr, flush=True)


def cpu_seconds():
    usage = resource.getrusage(resource.RUSAGE_SELF)
    return usage.ru_utime + usage.ru_stime


async def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--janus", required=True, help="http://HOST:8088/janus")
    parser.add_argument("--rooms", type=int, default=1)
    parser.add_argument("--users", type=int, default=5)
    parser.add_argument("--seconds", type=float, default=20)
    parser.add_argument("--video", required=True, help="MP4 with H.264")
    parser.add_argument("--audio", required=True, help="WAV")
    parser.add_argument("--deadline", type=float, default=300,
                        help="seconds after which the run gives up, printing where it was")
    args = parser.parse_args()
    faulthandler.dump_traceback_later(args.deadline, exit=True)
    janus = Janus(args.janus)
    session = (await janus.call("", {"janus": "create"}))["data"]["id"]

    async def keep_alive():
        while True:
            await asyncio.sleep(15)
            await janus.call(f"/{session}", {"janus": "keepalive"})

    keeper = asyncio.create_task(keep_alive())
    pcs, sinks = [], []
    control = await attach(janus, session)
    for r in range(args.rooms):
        created = await message(janus, session, control,
                                {"request": "create", "publishers": args.users, "videocodec": "h264",
                                 "audiocodec": "opus"}, want_event=False)
        room = created["plugindata"]["data"]["room"]
        feeds = []
        for u in range(args.users):
            feeds.append(await publish(janus, session, room, f"user{r}-{u}", args.video, args.audio, pcs))
            progress(f"room {r}: user {u} publishes")
        for u in range(args.users):
            for v in range(args.users):
                if u != v:
                    await subscribe(janus, session, room, feeds[v][0], feeds[u][1], pcs, sinks)
            progress(f"room {r}: user {u} subscribed")
    await asyncio.sleep(3)  # connections up
    start_wall, start_cpu = time.monotonic(), cpu_seconds()
    await asyncio.sleep(args.seconds)
    wall, cpu = time.monotonic() - start_wall, cpu_seconds() - start_cpu
    print(f"users={args.rooms * args.users} pcs={len(pcs)} wall={wall:.2f} cpu={cpu:.2f}", flush=True)
    keeper.cancel()
    for sink in sinks:
        await sink.stop()
    for pc in pcs:
        await pc.close()


if __name__ == "__main__":
    asyncio.run(main())
