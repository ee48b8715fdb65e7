#!/usr/bin/python3
"""RTSP test server on 127.0.0.1: live H.264 video with a sine tone as PCMU
(payload type 0) or AAC, on a port the system picks.

Prints "PORT <n>" once it listens. Ends when its stdin closes (the test that
started it is gone), on SIGTERM, or after --max-seconds.
"""
import argparse
import signal
import sys

import gi

gi.require_version("Gst", "1.0")
gi.require_version("GstRtsp", "1.0")
gi.require_version("GstRtspServer", "1.0")
from gi.repository import GLib, Gst, GstRtsp, GstRtspServer  # noqa: E402

VIDEO = ("videotestsrc is-live=true pattern=ball ! video/x-raw,width=320,height=240,framerate=25/1"
         " ! x264enc tune=zerolatency speed-preset=ultrafast key-int-max=25 bitrate=300{x264_options}"
         " ! video/x-h264,profile=constrained-baseline ! valve name=stall0 ! rtph264pay name=pay0 pt=96 config-interval={config_interval}")
AUDIO = {
    "pcmu": ("audiotestsrc is-live=true wave=sine freq={hz} volume=0.5 samplesperbuffer=160"
             " ! audio/x-raw,rate=8000,channels=1 ! mulawenc ! valve name=stall1 ! rtppcmupay name=pay1 pt=0"),
    "aac": ("audiotestsrc is-live=true wave=sine freq={hz} volume=0.5"
            " ! audio/x-raw,rate=44100,channels=1 ! avenc_aac ! valve name=stall1 ! rtpmp4gpay name=pay1 pt=97"),
    "none": "",
}
PROTOCOLS = {
    "udp": GstRtsp.RTSPLowerTrans.UDP,
    "tcp": GstRtsp.RTSPLowerTrans.TCP,
    "any": GstRtsp.RTSPLowerTrans.UDP | GstRtsp.RTSPLowerTrans.TCP,
}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--audio", choices=sorted(AUDIO), default="pcmu")
    parser.add_argument("--protocols", choices=sorted(PROTOCOLS), default="any")
    parser.add_argument("--tone-hz", type=int, default=1000)
    parser.add_argument("--mount", default="/live")
    parser.add_argument("--max-seconds", type=int, default=120)
    # -1: SPS and PPS in band before every IDR; 0: only in the SDP's
    # sprop-parameter-sets (the encoder does not repeat them either).
    parser.add_argument("--config-interval", type=int, default=-1)
    # USER:PASSWORD: clients must authenticate (basic).
    parser.add_argument("--credentials", default="")
    # Each client's media stop flowing after this many seconds (0: never);
    # the session and its RTCP go on, as with a camera that hangs.
    parser.add_argument("--stall-after", type=float, default=0)
    args = parser.parse_args()

    Gst.init(None)
    server = GstRtspServer.RTSPServer()
    server.set_address("127.0.0.1")
    server.set_service("0")
    factory = GstRtspServer.RTSPMediaFactory()
    audio = AUDIO[args.audio].format(hz=args.tone_hz)
    factory.set_launch("( " + VIDEO.format(
        config_interval=args.config_interval,
        x264_options=" option-string=repeat-headers=0" if args.config_interval == 0 else "") + (" " + audio if audio else "") + " )")
    factory.set_shared(False)
    factory.set_protocols(PROTOCOLS[args.protocols])
    if args.credentials:
        user, password = args.credentials.split(":", 1)
        auth = GstRtspServer.RTSPAuth()
        token = GstRtspServer.RTSPToken()
        token.set_string("media.factory.role", "viewer")
        auth.add_basic(GstRtspServer.RTSPAuth.make_basic(user, password), token)
        server.set_auth(auth)
        permissions = GstRtspServer.RTSPPermissions()
        permissions.add_permission_for_role("viewer", "media.factory.access", True)
        permissions.add_permission_for_role("viewer", "media.factory.construct", True)
        factory.set_permissions(permissions)
    if args.stall_after > 0:
        def on_media(_factory, media):
            bin_ = media.get_element()

            def stall():
                for name in ("stall0", "stall1"):
                    valve = bin_.get_by_name(name)
                    if valve:
                        valve.set_property("drop", True)
                print("STALLED", flush=True)
                return False

            GLib.timeout_add(int(args.stall_after * 1000), stall)

        factory.connect("media-configure", on_media)
    server.get_mount_points().add_factory(args.mount, factory)
    if server.attach(None) == 0:
        sys.exit("rtsp_server: cannot listen")

    loop = GLib.MainLoop()

    def on_client(_server, client):
        conn = client.get_connection()
        print("CLIENT %s" % (conn.get_ip() if conn else "?"), flush=True)

    server.connect("client-connected", on_client)
    GLib.io_add_watch(sys.stdin.fileno(), GLib.IO_IN | GLib.IO_HUP | GLib.IO_ERR,
                      lambda *_: (loop.quit(), False)[1])
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGTERM, lambda: (loop.quit(), False)[1])
    GLib.timeout_add_seconds(args.max_seconds, lambda: (loop.quit(), False)[1])
    print("PORT %d" % server.get_bound_port(), flush=True)
    loop.run()


if __name__ == "__main__":
    main()
