# Sourced by the lumobench benchmark scripts.
# make_bench_media <build>: the media of the README's demo in the current
# folder, made once: clip.record (640x480 H.264 at 25 frames/s, through
# <build>/bin/lumo_mkrecord) and tone.pcm (16 kHz mono PCM).
make_bench_media() {
  local build=$1
  if [[ ! -s clip.record ]]; then
    ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc2=size=640x480:rate=25 -t 10 \
      -c:v libx264 -profile:v baseline -pix_fmt yuv420p -g 50 -b:v 600k clip.mp4
    "$build/bin/lumo_mkrecord" clip.mp4 clip.record "" >/dev/null
  fi
  if [[ ! -s tone.pcm ]]; then
    ffmpeg -nostdin -loglevel error -y -f lavfi -i sine=frequency=440 -t 10 -ar 16000 -ac 1 \
      -f s16le tone.pcm
  fi
}
