#!/usr/bin/env bash
# Bare elementary video streams for the stream-type detector: no container, no signature,
# only the codec's own start codes. 176x144 test pattern at 25 fps, a few KB each, so that
# the 4096-byte fallback point lies inside every file.
#   h264.h264   libx264, 12 frames, GOP 25, 3 B-frames (SPS, PPS, SEI, IDR, P/B slices)
#   h265.h265   libx265, 12 frames, GOP 25 (VPS, SPS, PPS, SEI, IDR, TRAIL slices)
#   mpeg4.m4v   ffmpeg mpeg4, 12 frames, GOP 12, q 24 (VOS, VO, VOL, VOPs)
#   mpeg2.m2v   ffmpeg mpeg2video, 12 frames, GOP 12, q 24 (sequence header + extension, GOP,
#               pictures, 9 slices each)
set -euo pipefail
out="$FIXTURES/detect"
mkdir -p "$out"
# Input options first, then the deterministic output options (single thread, bit-exact, no
# metadata).
src="ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc2=s=176x144:r=25:d=1"
exact="-threads 1 -fflags +bitexact -flags:v +bitexact -map_metadata -1"
$src $exact -frames:v 12 -c:v libx264 -preset medium -crf 30 \
  -x264-params keyint=25:min-keyint=25:scenecut=0:bframes=3:threads=1 -f h264 "$out/h264.h264"
$src $exact -frames:v 12 -c:v libx265 -preset medium -crf 32 \
  -x265-params keyint=25:min-keyint=25:scenecut=0:bframes=3:pools=none:frame-threads=1:log-level=error \
  -f hevc "$out/h265.h265"
$src $exact -frames:v 12 -c:v mpeg4 -g 12 -q:v 24 -f m4v "$out/mpeg4.m4v"
$src $exact -frames:v 12 -c:v mpeg2video -g 12 -q:v 24 -f mpeg2video "$out/mpeg2.m2v"
