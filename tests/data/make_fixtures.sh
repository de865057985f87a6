#!/usr/bin/env bash
# Regenerates the committed media fixtures with Debian's encoders (ffmpeg, x264, x265).
# CI never runs this: the outputs are committed. Each script in fixtures.d/ makes one group
# of fixtures into the folder it names; run this from anywhere.
#   apt-get install -y --no-install-recommends ffmpeg x264 x265
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
# The encoders and muxers, installed when missing (Debian 12).
missing=()
command -v ffmpeg >/dev/null 2>&1 || missing+=(ffmpeg)
command -v x264 >/dev/null 2>&1 || missing+=(x264)
command -v x265 >/dev/null 2>&1 || missing+=(x265)
command -v gst-launch-1.0 >/dev/null 2>&1 ||
  missing+=(gstreamer1.0-tools gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-bad
            gstreamer1.0-plugins-ugly)
if [ "${#missing[@]}" -gt 0 ]; then
  SUDO=""
  if [ "$(id -u)" -ne 0 ] && command -v sudo >/dev/null 2>&1; then SUDO="sudo"; fi
  $SUDO apt-get update -q
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
export FIXTURES="$here"
# Deterministic, single-threaded, no metadata.
export FF="ffmpeg -hide_banner -loglevel error -y -threads 1 -fflags +bitexact -flags:v +bitexact -flags:a +bitexact -map_metadata -1"
for script in "$here"/fixtures.d/*.sh; do
  echo "== $(basename "$script")"
  bash "$script"
done
