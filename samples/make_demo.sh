#!/usr/bin/env bash
# Remakes samples/demo.kxav: 10 s of 640x360 H.264 at 25 fps from ffmpeg's test source
# (deterministic, single-threaded x264 with access unit delimiters and a key frame every 2 s),
# 8 kHz G.711 A-law audio of a sine tone, wrapped into KXAV by make_demo_sample.
#   apt-get install -y --no-install-recommends ffmpeg
#   cmake --preset default && cmake --build --preset default --target make_demo_sample
#   samples/make_demo.sh [build/default]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="${1:-$here/../build/default}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc2=s=640x360:r=25:d=10 \
  -c:v libx264 -threads 1 -preset veryfast -profile:v main -pix_fmt yuv420p -b:v 500k \
  -x264-params keyint=50:min-keyint=50:scenecut=0:bframes=0:aud=1:threads=1 \
  -fflags +bitexact -flags:v +bitexact -map_metadata -1 -f h264 "$work/video.264"
ffmpeg -hide_banner -loglevel error -y -f lavfi -i sine=f=440:r=8000:d=10 \
  -ac 1 -ar 8000 -fflags +bitexact -flags:a +bitexact -map_metadata -1 -f alaw "$work/audio.alaw"
"$build/tools/make_demo_sample/make_demo_sample" "$work/video.264" "$work/audio.alaw" "$here/demo.kxav"
