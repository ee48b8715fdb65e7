#!/usr/bin/python3
"""Reference load generator for a Janus VideoRoom, built on aiortc.

Joins USERS users to each of the given rooms through Janus's HTTP API. Every
user publishes one camera (H.264) and one microphone (Opus) and subscribes to
the other users of its room. After everyone is up it prints "steady", runs
for --duration seconds (or until SIGINT/SIGTERM), then leaves and prints what
every user sent and received, and one "summary {json}" line. SIGUSR1 prints
the frames decoded so far ("frames video=N audio=N subscriptions=N").

Media modes:
  passthrough  the H.264 access units of an Annex-B file (MPEG-TS) are sent
               as they are, and a WAV file is encoded to Opus by aiortc: the
               same work a generator replaying a record file and PCM does.
  transcode    aiortc's usual way: a file is decoded and its frames are
               encoded again (H.264 by libx264, Opus).
Subscribers always decode received video: aiortc's receiver does it for
every video track and cannot be told not to.

ICE gathers on --ice-address only and uses no STUN server, so no check or
media goes to any other address than the server's own candidates.

Run it with Debian's /usr/bin/python3 (python3-aiortc).
"""

import asyncio
import concurrent.futures
import signal
import sys
import time

import aioice.ice
from aiortc import RTCConfiguration, RTCPeerConnection, RTCSessionDescription
from aiortc.contrib.media import MediaPlayer
from aiortc.mediastreams import MediaStreamError

from generator_common import (VIDEOROOM, JanusError, exit_with, make_parser, parse_options,
                              plugin_answer, print_figures, request_json, success_data,
                              transaction_id)


class HttpApi:
    """Blocking JSON requests to Janus run on a pool of their own threads, so
    long polls never hold up other requests."""

    def __init__(self, base, threads):
        self.base = base.rstrip("/")
        self.pool = concurrent.futures.ThreadPoolExecutor(max_workers=threads)

    async def call(self, path, body=None, timeout=10):
        loop = asyncio.get_running_loop()
        return await loop.run_in_executor(self.pool, request_json, self.base, path, body,
                                          timeout)


class Session:
    """A Janus session with its long poll (which also keeps it alive);
    asynchronous plugin answers reach their requests by transaction."""

    def __init__(self, api):
        self.api = api
        self.id = None
        self.waiting = {}
        self.poller = None
        self.closed = False
        self.handle_events = {}  # handle id -> callback for unsolicited events

    async def create(self):
        answer = await self.api.call("", {"janus": "create", "transaction": transaction_id()})
        self.id = success_data(answer, "create session")["id"]
        self.poller = asyncio.ensure_future(self._poll())

    async def _poll(self):
        while not self.closed:
            try:
                events = await self.api.call("/%d?maxev=20" % self.id, None, timeout=40)
            except asyncio.CancelledError:
                raise
            except Exception as error:  # server gone or session ended
                if not self.closed:
                    for future in self.waiting.values():
                        if not future.done():
                            future.set_exception(JanusError("long poll: %s" % error))
                    self.waiting.clear()
                    await asyncio.sleep(0.5)
                continue
            if isinstance(events, dict):
                events = [events]
            for event in events:
                future = self.waiting.pop(event.get("transaction"), None)
                if future is not None and not future.done():
                    future.set_result(event)
                elif event.get("sender") in self.handle_events:
                    self.handle_events[event["sender"]](event)

    async def attach(self):
        answer = await self.api.call("/%d" % self.id, {
            "janus": "attach", "plugin": VIDEOROOM, "transaction": transaction_id()})
        return success_data(answer, "attach")["id"]

    async def message(self, handle, body, jsep=None, timeout=20):
        """Sends a plugin request; returns (plugin data, jsep) of its answer,
        synchronous or asynchronous."""
        transaction = transaction_id()
        request = {"janus": "message", "body": body, "transaction": transaction}
        if jsep is not None:
            request["jsep"] = jsep
        future = asyncio.get_running_loop().create_future()
        self.waiting[transaction] = future
        answer = await self.api.call("/%d/%d" % (self.id, handle), request)
        if answer.get("janus") == "ack":
            answer = await asyncio.wait_for(future, timeout)
        else:
            self.waiting.pop(transaction, None)
        return plugin_answer(body, answer)

    async def detach(self, handle):
        try:
            await self.api.call("/%d/%d" % (self.id, handle), {
                "janus": "detach", "transaction": transaction_id()}, timeout=5)
        except Exception:
            pass

    async def destroy(self):
        self.closed = True
        try:
            await self.api.call("/%d" % self.id, {
                "janus": "destroy", "transaction": transaction_id()}, timeout=5)
        except Exception:
            pass
        if self.poller:
            self.poller.cancel()


def new_peer_connection():
    return RTCPeerConnection(RTCConfiguration(iceServers=[]))


async def outbound_stats(pc):
    sent = {"audio": [0, 0], "video": [0, 0]}  # bytes, packets
    for stat in (await pc.getStats()).values():
        if stat.type == "outbound-rtp" and stat.kind in sent:
            sent[stat.kind][0] += stat.bytesSent
            sent[stat.kind][1] += stat.packetsSent
    return sent


async def inbound_stats(pc):
    """Packets received and lost (aiortc counts no received bytes)."""
    received = {"audio": [0, 0], "video": [0, 0]}
    for stat in (await pc.getStats()).values():
        if stat.type == "inbound-rtp" and stat.kind in received:
            received[stat.kind][0] += stat.packetsReceived
            received[stat.kind][1] += stat.packetsLost
    return received


class User:
    def __init__(self, api, room, index, options):
        self.api = api
        self.room = room
        self.name = "aiortc-%d-%d" % (room, index)
        self.options = options
        self.session = Session(api)
        self.publisher = None
        self.feed = None
        self.private_id = None
        self.publish_pc = None
        self.players = []
        self.subscriptions = []  # (handle, pc, feed)
        self.frames = {"audio": 0, "video": 0}
        self.consumers = []

    def _media(self):
        o = self.options
        if o.mode == "passthrough":
            video = MediaPlayer(o.video_file, decode=False)
            audio = MediaPlayer(o.audio_file)
            self.players = [video, audio]
            return audio.audio, video.video
        player = MediaPlayer(o.media_file)
        self.players = [player]
        return player.audio, player.video

    async def publish(self):
        await self.session.create()
        self.publisher = await self.session.attach()
        data, _ = await self.session.message(self.publisher, {
            "request": "join", "ptype": "publisher", "room": self.room, "display": self.name})
        self.feed = data["id"]
        self.private_id = data.get("private_id")
        self.publish_pc = new_peer_connection()
        audio, video = self._media()
        self.publish_pc.addTrack(audio)
        self.publish_pc.addTrack(video)
        await self.publish_pc.setLocalDescription(await self.publish_pc.createOffer())
        offer = self.publish_pc.localDescription
        _, answer = await self.session.message(
            self.publisher, {"request": "configure", "audio": True, "video": True},
            jsep={"type": offer.type, "sdp": offer.sdp})
        if not answer:
            raise JanusError("configure of %s: no answer" % self.name)
        await self.publish_pc.setRemoteDescription(
            RTCSessionDescription(sdp=answer["sdp"], type=answer["type"]))

    async def subscribe(self, feed):
        handle = await self.session.attach()
        body = {"request": "join", "ptype": "subscriber", "room": self.room,
                "streams": [{"feed": feed}]}
        if self.private_id is not None:
            body["private_id"] = self.private_id
        _, offer = await self.session.message(handle, body)
        if not offer:
            raise JanusError("subscription of %s to %d: no offer" % (self.name, feed))
        pc = new_peer_connection()

        @pc.on("track")
        def on_track(track):
            self.consumers.append(asyncio.ensure_future(self._consume(track)))

        await pc.setRemoteDescription(RTCSessionDescription(sdp=offer["sdp"], type=offer["type"]))
        await pc.setLocalDescription(await pc.createAnswer())
        answer = pc.localDescription
        await self.session.message(handle, {"request": "start"},
                                   jsep={"type": answer.type, "sdp": answer.sdp})
        self.subscriptions.append((handle, pc, feed))

    async def _consume(self, track):
        try:
            while True:
                await track.recv()
                self.frames[track.kind] += 1
        except (MediaStreamError, asyncio.CancelledError):
            pass

    async def figures(self):
        figures = {"user": self.name, "feed": self.feed,
                   "subscriptions": len(self.subscriptions),
                   "frames_received": dict(self.frames)}
        figures["sent"] = await outbound_stats(self.publish_pc) if self.publish_pc else {}
        received = {"audio": [0, 0], "video": [0, 0]}
        for _, pc, _ in self.subscriptions:
            for kind, (packets, lost) in (await inbound_stats(pc)).items():
                received[kind][0] += packets
                received[kind][1] += lost
        figures["received"] = received
        return figures

    async def leave(self):
        for task in self.consumers:
            task.cancel()
        for handle, pc, _ in self.subscriptions:
            await pc.close()
            await self.session.detach(handle)
        if self.publish_pc:
            await self.publish_pc.close()
        if self.publisher:
            try:
                await self.session.message(self.publisher, {"request": "leave"}, timeout=5)
            except Exception:
                pass
            await self.session.detach(self.publisher)
        if self.session.id is not None:
            await self.session.destroy()


async def create_rooms(api, rooms, users):
    control = Session(api)
    await control.create()
    handle = await control.attach()
    for room in rooms:
        data, _ = await control.message(handle, {"request": "exists", "room": room})
        if data.get("exists"):
            raise JanusError("room %d exists already" % room)
        await control.message(handle, {
            "request": "create", "room": room, "publishers": users, "videocodec": "h264",
            "audiocodec": "opus", "description": "aiortc-%d" % room})
    return control, handle


async def destroy_rooms(control, handle, rooms):
    for room in rooms:
        try:
            await control.message(handle, {"request": "destroy", "room": room}, timeout=5)
        except Exception as error:
            print("destroy room %d: %s" % (room, error), flush=True)
    await control.destroy()


async def run(options):
    api = HttpApi(options.url, threads=8 + 3 * len(options.rooms) * options.users)
    stop = asyncio.Event()
    loop = asyncio.get_running_loop()
    for sig in (signal.SIGINT, signal.SIGTERM):
        loop.add_signal_handler(sig, stop.set)
    users = []

    def print_frames():
        # SIGUSR1: the frames decoded so far, for a measuring window.
        print("frames video=%d audio=%d subscriptions=%d" % (
            sum(u.frames["video"] for u in users), sum(u.frames["audio"] for u in users),
            sum(len(u.subscriptions) for u in users)), flush=True)

    loop.add_signal_handler(signal.SIGUSR1, print_frames)
    control, handle = await create_rooms(api, options.rooms, options.users)
    users.extend(User(api, room, i + 1, options) for room in options.rooms
                 for i in range(options.users))
    failed = False
    try:
        started = time.monotonic()
        for user in users:
            await user.publish()
            await asyncio.sleep(options.join_interval)
        for user in users:
            for other in users:
                if other is not user and other.room == user.room:
                    await user.subscribe(other.feed)
        print("steady %d users, %d subscriptions, up in %.1f s" % (
            len(users), sum(len(u.subscriptions) for u in users),
            time.monotonic() - started), flush=True)
        try:
            await asyncio.wait_for(stop.wait(), options.duration)
        except asyncio.TimeoutError:
            pass
    except JanusError as error:
        print("error: %s" % error, flush=True)
        failed = True
    figures = []
    for user in users:
        try:
            figures.append(await user.figures())
        except Exception as error:
            print("figures of %s: %r" % (user.name, error), flush=True)
    for user in users:
        try:
            await asyncio.wait_for(user.leave(), 10)
        except Exception as error:
            print("leave of %s: %r" % (user.name, error), flush=True)
    await destroy_rooms(control, handle, options.rooms)
    print_figures(len(users), figures, failed)
    return 1 if failed else 0


def main():
    parser = make_parser(__doc__)
    parser.add_argument("--mode", choices=["passthrough", "transcode"], default="passthrough")
    parser.add_argument("--video-file", help="Annex-B H.264 (MPEG-TS) for passthrough")
    parser.add_argument("--audio-file", help="audio (WAV) aiortc encodes to Opus, for passthrough")
    parser.add_argument("--media-file", help="H.264 + Opus file (MP4) for transcode")
    options = parse_options(parser)
    if options.mode == "passthrough" and not (options.video_file and options.audio_file):
        parser.error("passthrough needs --video-file and --audio-file")
    if options.mode == "transcode" and not options.media_file:
        parser.error("transcode needs --media-file")
    address = options.ice_address
    aioice.ice.get_host_addresses = lambda use_ipv4, use_ipv6: [address]
    exit_with(lambda: asyncio.run(run(options)))


if __name__ == "__main__":
    sys.exit(main())
