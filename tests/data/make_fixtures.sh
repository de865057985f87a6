#!/usr/bin/env bash
# Regenerates the committed media fixtures with Debian's encoders (ffmpeg, x264, x265).
# CI never runs this: the outputs are committed. Each script in fixtures.d/ makes one group
# of fixtures into the folder it names; run this from anywhere.
#   apt-get install -y --no-install-recommends ffmpeg x264 x265
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
export FIXTURES="$here"
# Deterministic, single-threaded, no metadata.
export FF="ffmpeg -hide_banner -loglevel error -y -threads 1 -fflags +bitexact -flags:v +bitexact -flags:a +bitexact -map_metadata -1"
for script in "$here"/fixtures.d/*.sh; do
  echo "== $(basename "$script")"
  bash "$script"
done
