#!/usr/bin/env python3
"""Compiles one-line probes with the flags of SDK sources (from the build's
compile_commands.json): a folder reaches its own headers and those of the
folders it builds on, and no others, nor another folder's private headers
(the compiler must not find them: a probe that fails for another reason
counts as wrong).

sdk_layering_check.py COMPILE_COMMANDS_JSON SOURCE_ROOT
"""
import json
import os
import shlex
import subprocess
import sys
import tempfile

# (a source of the folder whose flags the probe takes, header, builds?)
CASES = [
    ("sdk/src/base/sdk_log.cc", "base/listener_gate.h", True),
    ("sdk/src/base/sdk_log.cc", "rtp/rtp_packet.h", False),
    ("sdk/src/rtp/rtp_packet.cc", "base/sdk_log.h", False),
    ("sdk/src/backend/error_detail.cc", "embedded/embedded_service.h", False),
    ("sdk/src/embedded/media_inbox.cc", "backend/conference_service.h", True),
    ("sdk/src/embedded/media_inbox.cc", "janus/signaling/sdp.h", False),
    ("sdk/src/janus/signaling/sdp.cc", "janus/webrtc/peer_connection.h", False),
    ("sdk/src/janus/webrtc/rtcp.cc", "janus/signaling/sdp.h", True),
    ("sdk/src/janus/webrtc/rtcp.cc", "janus/signaling/checked_number.h", False),
    ("sdk/src/janus/webrtc/rtcp.cc", "janus/service/janus_service.h", False),
    ("sdk/src/janus/service/janus_service.cc", "embedded/embedded_service.h", False),
    ("sdk/src/api/engine_impl.cc", "janus/service/janus_service.h", True),
    ("sdk/src/api/engine_impl.cc", "embedded/service_room.h", False),
]


def main():
    commands, root = sys.argv[1], os.path.realpath(sys.argv[2])
    by_file = {os.path.realpath(e["file"]): e for e in json.load(open(commands))}
    failures = 0
    with tempfile.TemporaryDirectory() as work:
        probe = os.path.join(work, "probe.cc")
        for source, header, builds in CASES:
            entry = by_file.get(os.path.join(root, source))
            if entry is None:
                print(f"no compile command for {source}")
                failures += 1
                continue
            args = shlex.split(entry["command"]) if "command" in entry else list(entry["arguments"])
            args = [a for a in args if a not in ("ccache",) and not a.endswith("/ccache")]
            at = args.index("-c")
            args[at + 1] = probe
            args[args.index("-o") + 1] = os.path.join(work, "probe.o")
            with open(probe, "w") as f:
                f.write(f'#include "{header}"\n')
            run = subprocess.run(args, cwd=entry["directory"], capture_output=True, text=True)
            built = run.returncode == 0
            unreachable = "No such file or directory" in run.stderr or "file not found" in run.stderr
            verdict = "ok" if (built if builds else unreachable) else "WRONG"
            print(f"{verdict}: {source} including {header} {'builds' if built else 'fails'}")
            if verdict != "ok":
                failures += 1
                print(run.stderr[-2000:])
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
