#!/usr/bin/python3
"""Reference load generator for a Janus VideoRoom, built on GStreamer's webrtcbin.

Joins USERS users to each of the given rooms through Janus's HTTP API. Every
user publishes one camera (H.264) and one microphone (Opus) and subscribes to
the other users of its room. After everyone is up it prints "steady", runs
for --duration seconds (or until SIGINT/SIGTERM), then leaves and prints what
every user sent and received, and one "summary {json}" line. SIGUSR1 prints
the frames taken in so far ("frames video=N audio=N subscriptions=N").

Media: every publisher reads the H.264 access units of an Annex-B file
(MPEG-TS) and sends them as they are (tsdemux ! h264parse ! rtph264pay, no
re-encode), paced by the pipeline clock, and encodes a WAV file to Opus.
Every subscription gets a webrtcbin of its own (Janus offers, we answer);
received video and audio are depayloaded and counted, never decoded.

ICE gathers on --ice-address only (UDP host candidates, no STUN or TURN), so
no check or media goes to any other address than the server's own
candidates. Our candidates reach Janus trickled, once it has our SDP.

Run it with Debian's /usr/bin/python3 (python3-gi, gir1.2-gst-plugins-bad-1.0,
gstreamer1.0-plugins-{base,good,bad}, gstreamer1.0-nice).
"""

import concurrent.futures
import json
import signal
import sys
import threading
import time

import gi

gi.require_version("Gst", "1.0")
gi.require_version("GstSdp", "1.0")
gi.require_version("GstWebRTC", "1.0")
from gi.repository import Gst, GstSdp, GstWebRTC  # noqa: E402

from generator_common import (VIDEOROOM, JanusError, exit_with, make_parser, parse_options,
                              plugin_answer, print_figures, request_json, success_data,
                              transaction_id)

VIDEO_PT, AUDIO_PT = 96, 111


class HttpApi:
    def __init__(self, base):
        self.base = base.rstrip("/")

    def call(self, path, body=None, timeout=10):
        return request_json(self.base, path, body, timeout)


class Session:
    """A Janus session whose long poll (which also keeps it alive) runs in a
    thread of its own; asynchronous plugin answers reach their requests by
    transaction."""

    def __init__(self, api):
        self.api = api
        self.id = None
        self.lock = threading.Lock()
        self.waiting = {}  # transaction -> [threading.Event, answer]
        self.closed = False
        self.poller = None

    def create(self):
        answer = self.api.call("", {"janus": "create", "transaction": transaction_id()})
        self.id = success_data(answer, "create session")["id"]
        self.poller = threading.Thread(target=self._poll, name="longpoll", daemon=True)
        self.poller.start()

    def _poll(self):
        while not self.closed:
            try:
                events = self.api.call("/%d?maxev=20" % self.id, None, timeout=40)
            except Exception as error:  # server gone or session ended
                if not self.closed:
                    with self.lock:
                        for slot in self.waiting.values():
                            slot[1] = {"janus": "error", "error": "long poll: %s" % error}
                            slot[0].set()
                        self.waiting.clear()
                    time.sleep(0.5)
                continue
            if isinstance(events, dict):
                events = [events]
            for event in events:
                with self.lock:
                    slot = self.waiting.pop(event.get("transaction"), None)
                if slot is not None:
                    slot[1] = event
                    slot[0].set()

    def attach(self):
        answer = self.api.call("/%d" % self.id, {
            "janus": "attach", "plugin": VIDEOROOM, "transaction": transaction_id()})
        return success_data(answer, "attach")["id"]

    def message(self, handle, body, jsep=None, timeout=20, acked=None):
        """Sends a plugin request; returns (plugin data, jsep) of its answer,
        synchronous or asynchronous. acked() runs once Janus has taken the
        request (and its SDP), before the answer."""
        transaction = transaction_id()
        request = {"janus": "message", "body": body, "transaction": transaction}
        if jsep is not None:
            request["jsep"] = jsep
        slot = [threading.Event(), None]
        with self.lock:
            self.waiting[transaction] = slot
        answer = self.api.call("/%d/%d" % (self.id, handle), request)
        kind = answer.get("janus")
        if acked is not None and kind in ("ack", "event", "success"):
            acked()
        if kind == "ack":
            if not slot[0].wait(timeout):
                with self.lock:
                    self.waiting.pop(transaction, None)
                raise JanusError("%s: no answer within %d s" % (body.get("request"), timeout))
            answer = slot[1]
        else:
            with self.lock:
                self.waiting.pop(transaction, None)
        return plugin_answer(body, answer)

    def trickle(self, handle, candidate):
        answer = self.api.call("/%d/%d" % (self.id, handle), {
            "janus": "trickle", "candidate": candidate, "transaction": transaction_id()})
        if answer.get("janus") not in ("ack", "success"):
            raise JanusError("trickle: %s" % json.dumps(answer.get("error", answer)))

    def detach(self, handle):
        try:
            self.api.call("/%d/%d" % (self.id, handle), {
                "janus": "detach", "transaction": transaction_id()}, timeout=5)
        except Exception:
            pass

    def destroy(self):
        self.closed = True
        try:
            self.api.call("/%d" % self.id, {
                "janus": "destroy", "transaction": transaction_id()}, timeout=5)
        except Exception:
            pass


def promise_reply(emit, *args, timeout=10):
    """Emits a webrtcbin action signal that takes a promise; returns the
    reply structure (or None)."""
    promise = Gst.Promise.new()
    emit(*args, promise)
    deadline = time.monotonic() + timeout
    while promise.wait() == Gst.PromiseResult.PENDING:  # wait() returns on any change
        if time.monotonic() > deadline:
            raise JanusError("webrtcbin promise timed out")
    if promise.wait() != Gst.PromiseResult.REPLIED:
        raise JanusError("webrtcbin promise: %s" % promise.wait().value_nick)
    reply = promise.get_reply()
    if reply is not None and reply.has_field("error"):
        raise JanusError("webrtcbin: %s" % reply.get_value("error"))
    return reply


class Peer:
    """One webrtcbin in a pipeline of its own, its ICE agent restricted to
    one address, its candidates trickled to a Janus handle once that handle
    has our SDP."""

    def __init__(self, session, handle, address, pool, name):
        self.session = session
        self.handle = handle
        self.pool = pool
        self.pipeline = Gst.Pipeline.new(name)
        self.webrtc = Gst.ElementFactory.make("webrtcbin", None)
        self.webrtc.set_property("bundle-policy", GstWebRTC.WebRTCBundlePolicy.MAX_BUNDLE)
        # webrtcbin hands its ICE object out with a floating reference, which
        # the binding takes over: our wrapper must live as long as webrtcbin.
        self.ice = self.webrtc.get_property("ice-agent")
        self.ice.set_property("ice-tcp", False)
        # Host candidates on this address only, instead of every interface.
        self.ice.emit("add-local-ip-address", address)
        self.pipeline.add(self.webrtc)
        self.lock = threading.Lock()
        self.pending = []
        self.open = False
        self.gathered = False
        self.webrtc.connect("on-ice-candidate", self._on_candidate)
        self.webrtc.connect("notify::ice-gathering-state", self._on_gathering)

    def _on_candidate(self, webrtc, mline, candidate):
        self._send({"sdpMLineIndex": mline, "candidate": candidate})

    def _on_gathering(self, webrtc, unused):
        if webrtc.get_property("ice-gathering-state") == GstWebRTC.WebRTCICEGatheringState.COMPLETE:
            with self.lock:
                if self.gathered:
                    return
                self.gathered = True
            self._send({"completed": True})

    def _send(self, candidate):
        with self.lock:
            if not self.open:
                self.pending.append(candidate)
                return
        self.pool.submit(self._trickle, candidate)

    def _trickle(self, candidate):
        try:
            self.session.trickle(self.handle, candidate)
        except Exception as error:
            print("error: trickle to handle %d: %s" % (self.handle, error), flush=True)

    def open_trickle(self):
        """Janus has our SDP: send what was gathered so far, then the rest."""
        with self.lock:
            self.open = True
            pending, self.pending = self.pending, []
        for candidate in pending:
            self.pool.submit(self._trickle, candidate)

    def set_remote(self, kind, text):
        ok, sdp = GstSdp.SDPMessage.new_from_text(text)
        if ok != GstSdp.SDPResult.OK:
            raise JanusError("unreadable SDP from Janus")
        description = GstWebRTC.WebRTCSessionDescription.new(kind, sdp)
        promise_reply(self.webrtc.emit, "set-remote-description", description)

    def create(self, what):
        """create-offer or create-answer: sets it as the local description
        and returns its SDP text."""
        reply = promise_reply(self.webrtc.emit, what, None)
        description = reply.get_value("offer" if what == "create-offer" else "answer")
        promise_reply(self.webrtc.emit, "set-local-description", description)
        return description.sdp.as_text()

    NUMBERS = ("ssrc", "bytes-sent", "packets-sent", "packets-received", "packets-lost")

    def stats(self, kind):
        """The numbers of the get-stats entries of one type ("inbound-rtp",
        ...), as dicts: the entries live only as long as the reply."""
        reply = promise_reply(self.webrtc.emit, "get-stats", None)
        found = []
        for i in range(reply.n_fields() if reply is not None else 0):
            try:
                value = reply.get_value(reply.nth_field_name(i))
            except TypeError:  # a field the binding cannot convert
                continue
            # The binding cannot read the "type" enum field; its text can.
            if isinstance(value, Gst.Structure) and \
                    "type=(GstWebRTCStatsType)%s," % kind in value.to_string():
                found.append({name: value.get_value(name) for name in self.NUMBERS
                              if value.has_field(name)})
        return found

    @staticmethod
    def stream_kinds(pads):
        """{SSRC: "audio" or "video"} from the caps on webrtcbin's pads."""
        kinds = {}
        for pad in pads:
            caps = pad.get_current_caps()
            if caps is not None:
                s = caps.get_structure(0)
                if s.has_field("ssrc") and s.has_field("media"):
                    kinds[s.get_value("ssrc")] = s.get_value("media")
        return kinds

    def error(self):
        """The first error on the bus, if any; the bus is emptied on the way
        (nobody else reads it, and its messages would pile up)."""
        bus = self.pipeline.get_bus()
        found = None
        while True:
            message = bus.pop()
            if message is None:
                return found
            if message.type == Gst.MessageType.ERROR and found is None:
                error, debug = message.parse_error()
                found = "%s: %s (%s)" % (message.src.get_name(), error.message, debug)

    def stop(self):
        self.pipeline.set_state(Gst.State.NULL)


def make(factory, **properties):
    element = Gst.ElementFactory.make(factory, None)
    if element is None:
        raise JanusError("GStreamer element %s is missing" % factory)
    for key, value in properties.items():
        element.set_property(key.replace("_", "-"), value)
    return element


def chain(pipeline, elements):
    for element in elements:
        pipeline.add(element)
    for first, second in zip(elements, elements[1:]):
        if not first.link(second):
            raise JanusError("cannot link %s to %s" % (first.get_name(), second.get_name()))


class User:
    def __init__(self, api, room, index, options, pool):
        self.api = api
        self.room = room
        self.name = "webrtcbin-%d-%d" % (room, index)
        self.options = options
        self.pool = pool
        self.session = Session(api)
        self.publisher = None
        self.feed = None
        self.private_id = None
        self.publish_peer = None
        self.subscriptions = []  # (handle, peer, feed)
        self.counts = []  # [kind, buffers out of a depayloader]

    def _publish_pipeline(self, peer):
        o = self.options
        p = peer.pipeline
        # The demuxer's timestamps against the pipeline clock pace the file
        # in real time; the access units go out as they are.
        video_pay = make("rtph264pay", config_interval=-1, pt=VIDEO_PT)
        demux = make("tsdemux")
        chain(p, [make("filesrc", location=o.video_file), demux])
        video = [make("queue"), make("h264parse"), make("clocksync", sync=True), video_pay,
                 make("capsfilter", caps=Gst.Caps.from_string(
                     "application/x-rtp,media=video,encoding-name=H264,payload=%d,"
                     "clock-rate=90000" % VIDEO_PT))]
        chain(p, video)

        def on_pad(element, pad):
            if pad.query_caps(None).to_string().startswith("video/x-h264"):
                sink = video[0].get_static_pad("sink")
                if not sink.is_linked():
                    pad.link(sink)
        demux.connect("pad-added", on_pad)
        audio_pay = make("rtpopuspay", pt=AUDIO_PT)
        audio = [make("filesrc", location=o.audio_file), make("wavparse"), make("audioconvert"),
                 make("audioresample"), make("clocksync", sync=True), make("opusenc"), audio_pay,
                 make("capsfilter", caps=Gst.Caps.from_string(
                     "application/x-rtp,media=audio,encoding-name=OPUS,clock-rate=48000,"
                     "encoding-params=(string)2,payload=%d" % AUDIO_PT))]
        chain(p, audio)
        # Audio first, as Janus's own clients order their m-lines.
        audio[-1].link(peer.webrtc)
        video[-1].link(peer.webrtc)

    def publish(self):
        self.session.create()
        self.publisher = self.session.attach()
        data, _ = self.session.message(self.publisher, {
            "request": "join", "ptype": "publisher", "room": self.room, "display": self.name})
        self.feed = data["id"]
        self.private_id = data.get("private_id")
        peer = Peer(self.session, self.publisher, self.options.ice_address, self.pool,
                    self.name + "-pub")
        self.publish_peer = peer
        self._publish_pipeline(peer)
        if peer.pipeline.set_state(Gst.State.PLAYING) == Gst.StateChangeReturn.FAILURE:
            raise JanusError("%s: publishing pipeline does not start: %s" % (
                self.name, peer.error()))
        # The offer carries each stream's SSRC (Janus drops bundled packets
        # of SSRCs the SDP lacks) once caps have reached webrtcbin.
        deadline = time.monotonic() + 10
        while not all(pad.get_current_caps() is not None for pad in peer.webrtc.sinkpads):
            if time.monotonic() > deadline:
                raise JanusError("%s: no media reaches webrtcbin: %s" % (self.name, peer.error()))
            time.sleep(0.01)
        offer = peer.create("create-offer")
        _, answer = self.session.message(
            self.publisher, {"request": "configure", "audio": True, "video": True},
            jsep={"type": "offer", "sdp": offer}, acked=peer.open_trickle)
        if not answer:
            raise JanusError("configure of %s: no answer" % self.name)
        peer.set_remote(GstWebRTC.WebRTCSDPType.ANSWER, answer["sdp"])

    def frames(self, kind):
        return sum(count[1] for count in self.counts if count[0] == kind)

    def _counter(self, kind):
        # One count per pad: each is bumped by its pad's streaming thread only.
        count = [kind, 0]
        self.counts.append(count)

        def probe(pad, info):
            count[1] += 1
            return Gst.PadProbeReturn.OK
        return probe

    def _on_incoming(self, pipeline, pad):
        caps = pad.get_current_caps() or pad.query_caps(None)
        media = caps.get_structure(0).get_value("media")
        if media not in ("audio", "video"):
            return
        depay = make("rtph264depay" if media == "video" else "rtpopusdepay")
        sink = make("fakesink", sync=False)
        sink.set_property("async", False)
        pipeline.add(depay)
        pipeline.add(sink)
        depay.link(sink)
        depay.get_static_pad("src").add_probe(Gst.PadProbeType.BUFFER, self._counter(media))
        depay.sync_state_with_parent()
        sink.sync_state_with_parent()
        pad.link(depay.get_static_pad("sink"))

    def subscribe(self, feed):
        handle = self.session.attach()
        body = {"request": "join", "ptype": "subscriber", "room": self.room,
                "streams": [{"feed": feed}]}
        if self.private_id is not None:
            body["private_id"] = self.private_id
        _, offer = self.session.message(handle, body)
        if not offer:
            raise JanusError("subscription of %s to %d: no offer" % (self.name, feed))
        peer = Peer(self.session, handle, self.options.ice_address, self.pool,
                    "%s-sub-%d" % (self.name, feed))
        peer.webrtc.connect("pad-added", lambda element, pad: self._on_incoming(
            peer.pipeline, pad))
        if peer.pipeline.set_state(Gst.State.PLAYING) == Gst.StateChangeReturn.FAILURE:
            raise JanusError("%s: receiving pipeline does not start" % self.name)
        peer.set_remote(GstWebRTC.WebRTCSDPType.OFFER, offer["sdp"])
        answer = peer.create("create-answer")
        self.session.message(handle, {"request": "start"}, jsep={"type": "answer", "sdp": answer},
                             acked=peer.open_trickle)
        self.subscriptions.append((handle, peer, feed))

    def errors(self):
        found = []
        for peer in [self.publish_peer] + [peer for _, peer, _ in self.subscriptions]:
            if peer is not None:
                error = peer.error()
                if error:
                    found.append("%s: %s" % (peer.pipeline.get_name(), error))
        return found

    def figures(self):
        figures = {"user": self.name, "feed": self.feed,
                   "subscriptions": len(self.subscriptions),
                   "frames_received": {kind: self.frames(kind) for kind in ("audio", "video")}}
        # sent: [bytes, packets]; received: [packets, packets lost]
        sent = {"audio": [0, 0], "video": [0, 0]}
        if self.publish_peer:
            kinds = self.publish_peer.stream_kinds(self.publish_peer.webrtc.sinkpads)
            for stat in self.publish_peer.stats("outbound-rtp"):
                kind = kinds.get(stat.get("ssrc"))
                if kind:
                    sent[kind][0] += stat.get("bytes-sent", 0)
                    sent[kind][1] += stat.get("packets-sent", 0)
        received = {"audio": [0, 0], "video": [0, 0]}
        for _, peer, _ in self.subscriptions:
            kinds = peer.stream_kinds(peer.webrtc.srcpads)
            for stat in peer.stats("inbound-rtp"):
                kind = kinds.get(stat.get("ssrc"))
                if kind:
                    received[kind][0] += stat.get("packets-received", 0)
                    received[kind][1] += max(0, stat.get("packets-lost", 0))
        figures["sent"] = sent
        figures["received"] = received
        return figures

    def leave(self):
        for handle, peer, _ in self.subscriptions:
            peer.stop()
            self.session.detach(handle)
        if self.publish_peer:
            self.publish_peer.stop()
        if self.publisher:
            try:
                self.session.message(self.publisher, {"request": "leave"}, timeout=5)
            except Exception:
                pass
            self.session.detach(self.publisher)
        if self.session.id is not None:
            self.session.destroy()


def create_rooms(api, rooms, users):
    control = Session(api)
    control.create()
    handle = control.attach()
    for room in rooms:
        data, _ = control.message(handle, {"request": "exists", "room": room})
        if data.get("exists"):
            raise JanusError("room %d exists already" % room)
        control.message(handle, {
            "request": "create", "room": room, "publishers": users, "videocodec": "h264",
            "audiocodec": "opus", "description": "webrtcbin-%d" % room})
    return control, handle


def destroy_rooms(control, handle, rooms):
    for room in rooms:
        try:
            control.message(handle, {"request": "destroy", "room": room}, timeout=5)
        except Exception as error:
            print("destroy room %d: %s" % (room, error), flush=True)
    control.destroy()


def run(options):
    api = HttpApi(options.url)
    pool = concurrent.futures.ThreadPoolExecutor(max_workers=8)
    stop = threading.Event()
    users = []

    def on_stop(number, frame):
        stop.set()

    def print_frames(number, frame):
        # The frames taken in so far, for a measuring window.
        print("frames video=%d audio=%d subscriptions=%d" % (
            sum(u.frames("video") for u in users), sum(u.frames("audio") for u in users),
            sum(len(u.subscriptions) for u in users)), flush=True)

    signal.signal(signal.SIGINT, on_stop)
    signal.signal(signal.SIGTERM, on_stop)
    signal.signal(signal.SIGUSR1, print_frames)
    control, handle = create_rooms(api, options.rooms, options.users)
    users.extend(User(api, room, i + 1, options, pool) for room in options.rooms
                 for i in range(options.users))
    failed = False
    try:
        started = time.monotonic()
        for user in users:
            user.publish()
            time.sleep(options.join_interval)
        for user in users:
            for other in users:
                if other is not user and other.room == user.room:
                    user.subscribe(other.feed)
        print("steady %d users, %d subscriptions, up in %.1f s" % (
            len(users), sum(len(u.subscriptions) for u in users),
            time.monotonic() - started), flush=True)
        end = time.monotonic() + options.duration
        while not stop.is_set() and time.monotonic() < end:
            time.sleep(0.5)
            for user in users:
                for error in user.errors():
                    print("error: %s" % error, flush=True)
    except JanusError as error:
        print("error: %s" % error, flush=True)
        failed = True
    figures = []
    for user in users:
        try:
            figures.append(user.figures())
        except Exception as error:
            print("figures of %s: %r" % (user.name, error), flush=True)
    for user in users:
        try:
            user.leave()
        except Exception as error:
            print("leave of %s: %r" % (user.name, error), flush=True)
    destroy_rooms(control, handle, options.rooms)
    print_figures(len(users), figures, failed)
    return 1 if failed else 0


def main():
    parser = make_parser(__doc__)
    parser.add_argument("--video-file", required=True, help="Annex-B H.264 (MPEG-TS)")
    parser.add_argument("--audio-file", required=True, help="audio (WAV) encoded to Opus")
    options = parse_options(parser)
    Gst.init(None)
    exit_with(lambda: run(options))


if __name__ == "__main__":
    sys.exit(main())
