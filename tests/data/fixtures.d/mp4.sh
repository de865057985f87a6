#!/usr/bin/env bash
# MP4, MOV and 3GP files for the MP4 file parser, into mp4/. Each file comes with
# <name>.packets: ffprobe's packet list reduced to one line per packet,
#   "<stream index> <video|audio> <key 0|1> <decode time ms> <size> <crc32 of the packet data> <pos>"
# where the decode time counts from the stream's first packet (the parser's time stamps start
# at 0 where ffprobe's start below 0 for an edit list), preceded by one line per stream,
# "stream <index> <video|audio> 1".
# Files with more than 4 GiB (co64, 64-bit mdat sizes, moov after a large mdat) are made by the
# tests themselves as sparse files.
set -euo pipefail
out="$FIXTURES/mp4"
mkdir -p "$out"
ff() { ffmpeg -hide_banner -loglevel error -y -threads 1 "$@"; }
bitexact=(-fflags +bitexact -flags:v +bitexact -flags:a +bitexact -map_metadata -1)
x264p="threads=1:sliced-threads=0:scenecut=0:b-adapt=0:keyint=25:min-keyint=25:bframes=2"
x265p="pools=none:frame-threads=1:scenecut=0:b-adapt=0:log-level=error:info=0:keyint=25:min-keyint=25:bframes=2"
video() { echo -f lavfi -i "testsrc2=s=$1:r=25:d=$2"; }
audio() { echo -f lavfi -i "sine=f=$1:r=$2:d=$3"; }

packets() {  # packets <file>: the golden list
  ffprobe -v error -show_streams -show_packets -show_data_hash CRC32 -of json "$1" |
    python3 -c '
import json, sys
from fractions import Fraction
j = json.load(sys.stdin)
kind, base, first = {}, {}, {}
for s in j["streams"]:
    kind[s["index"]] = s["codec_type"]
    base[s["index"]] = Fraction(s["time_base"])
    print("stream %d %s 1" % (s["index"], s["codec_type"]))
for p in j["packets"]:
    i = p["stream_index"]
    dts = int(p["dts"])
    first.setdefault(i, dts)
    ms = (dts - first[i]) * base[i] * 1000
    print("%d %s %d %d %d %s %d" % (i, kind[i], "K" in p["flags"], ms.numerator // ms.denominator,
                                    int(p["size"]), p["data_hash"].split(":")[1], int(p.get("pos", -1))))
' > "${1%.*}.packets"
}

# H.264 (176x144, 25 fps, GOP 25 with two B frames) + AAC-LC (48000 Hz stereo), 1.2 s; moov at
# the end, as ffmpeg writes by default.
ff $(video 176x144 1.2) $(audio 440 48000 1.2) -c:v libx264 -crf 34 -x264-params "$x264p" \
  -c:a aac -b:a 48k -ac 2 "${bitexact[@]}" "$out/h264_aac.mp4"
packets "$out/h264_aac.mp4"

# The same with moov before mdat (+faststart).
ff $(video 176x144 1.2) $(audio 440 48000 1.2) -c:v libx264 -crf 34 -x264-params "$x264p" \
  -c:a aac -b:a 48k -ac 2 "${bitexact[@]}" -movflags +faststart "$out/h264_aac_faststart.mp4"
packets "$out/h264_aac_faststart.mp4"

# H.265 (192x128, GOP 25 with two B frames, hvc1) + AAC-LC (32000 Hz mono), 1.2 s.
ff $(video 192x128 1.2) $(audio 660 32000 1.2) -c:v libx265 -crf 34 -x265-params "$x265p" -tag:v hvc1 \
  -c:a aac -b:a 32k -ac 1 "${bitexact[@]}" "$out/h265_aac.mp4"
packets "$out/h265_aac.mp4"

# MPEG-4 Part 2 (176x144, GOP 12, no B frames) + AAC-LC (44100 Hz stereo), 1.2 s.
ff $(video 176x144 1.2) $(audio 550 44100 1.2) -c:v mpeg4 -g 12 -bf 0 -q:v 10 \
  -c:a aac -b:a 48k -ac 2 "${bitexact[@]}" "$out/mpeg4_aac.mp4"
packets "$out/mpeg4_aac.mp4"

# MOV: H.264 (176x144, GOP 25, no B frames) + 16-bit PCM ("sowt", 16000 Hz mono), 1.2 s.
ff $(video 176x144 1.2) $(audio 440 16000 1.2) -c:v libx264 -crf 34 -x264-params "$x264p:bframes=0" \
  -c:a pcm_s16le -ac 1 "${bitexact[@]}" "$out/h264_pcm.mov"
packets "$out/h264_pcm.mov"

# 3GP written by GStreamer: H.263 (QCIF, 15 fps, from ffmpeg through Matroska) + AMR-NB (8000 Hz mono), 1.2 s.
# (GStreamer writes the creation time: the file differs from run to run.)
tmp="$(mktemp -d)"
ff -f lavfi -i "testsrc2=s=176x144:r=15:d=1.2" -c:v h263 -g 15 -q:v 12 "${bitexact[@]}" -f matroska "$tmp/v.mkv"
gst-launch-1.0 -q 3gppmux name=m ! filesink location="$out/h263_amr.3gp" \
  filesrc location="$tmp/v.mkv" ! matroskademux ! h263parse ! m. \
  audiotestsrc num-buffers=60 samplesperbuffer=160 freq=440 ! audio/x-raw,rate=8000,channels=1 ! \
  amrnbenc ! m.
rm -rf "$tmp"
packets "$out/h263_amr.3gp"

# GStreamer's mp4mux: H.264 (x264enc, 176x144, 25 fps, GOP 25, no B frames) alone, 1 s.
gst-launch-1.0 -q videotestsrc num-buffers=25 ! video/x-raw,width=176,height=144,framerate=25/1 ! \
  x264enc key-int-max=25 bframes=0 threads=1 ! h264parse ! mp4mux ! filesink location="$out/h264_gst.mp4"
packets "$out/h264_gst.mp4"

# Fragmented MP4 (an empty moov with mvex, then moof/mdat pairs), as written for streaming:
# the parser refuses it. H.264 (176x144, GOP 25) alone, 1 s.
ff $(video 176x144 1) -c:v libx264 -crf 34 -x264-params "$x264p:bframes=0" "${bitexact[@]}" \
  -movflags frag_keyframe+empty_moov "$out/h264_fragmented.mp4"
packets "$out/h264_fragmented.mp4"
