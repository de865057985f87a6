#!/usr/bin/env bash
# MPEG-2 program streams for the program stream parser, into ps/. ffmpeg's `vob` muxer writes
# 2048-byte packs (pack header, system header in the first pack, one PES per pack) but no
# program stream map, which cameras always send; a few lines of Python insert one (stream_type
# per elementary_stream_id, no descriptors, CRC 0) after the system header of the first pack.
# Each <name>.mpg comes with two ffprobe packet lists in the format of ts/*.packets:
#   <name>.packets   the demuxer's own packets (-fflags +noparse+nofillin): one per PES
#                    payload, pts -1 where the PES has none;
#   <name>.pictures  the parsed packets: one per picture / audio frame, with the key flags.
set -euo pipefail
out="$FIXTURES/ps"
mkdir -p "$out"
ff() { ffmpeg -hide_banner -loglevel error -y -threads 1 "$@"; }
bitexact=(-fflags +bitexact -flags:v +bitexact -flags:a +bitexact -map_metadata -1)
x264p="threads=1:sliced-threads=0:scenecut=0:b-adapt=0:keyint=25:min-keyint=25:bframes=2"
video() { echo -f lavfi -i "testsrc2=s=$1:r=25:d=$2"; }
audio() { echo -f lavfi -i "sine=f=$1:r=$2:d=$3"; }

# add_psm <file> <id>=<stream_type> ...: inserts the program stream map into the first pack.
add_psm() {
  python3 - "$@" <<'PY'
import struct, sys
path, entries = sys.argv[1], [e.split("=") for e in sys.argv[2:]]
d = bytearray(open(path, "rb").read())
assert d[:4] == b"\x00\x00\x01\xba"
pos = 14 + (d[13] & 7)
if d[pos:pos + 4] == b"\x00\x00\x01\xbb":
    pos += 6 + struct.unpack(">H", d[pos + 4:pos + 6])[0]
es = b"".join(bytes([int(t, 16), int(i, 16), 0, 0]) for i, t in entries)
body = bytes([0x80, 0x01]) + struct.pack(">H", 0) + struct.pack(">H", len(es)) + es + b"\0\0\0\0"
psm = b"\x00\x00\x01\xbc" + struct.pack(">H", len(body)) + body
d[pos:pos] = psm
open(path, "wb").write(d)
PY
}

packets() {  # packets <mpg> <suffix> [ffprobe options]: a golden list
  local file="$1" suffix="$2"
  shift 2
  ffprobe -v error "$@" -show_streams -show_packets -show_data_hash CRC32 -of json "$file" |
    python3 -c '
import json, sys
j = json.load(sys.stdin)
kind = {}
for s in j["streams"]:
    kind[s["index"]] = s["codec_type"]
    print("stream %d %s 1" % (s["index"], s["codec_type"]))
for p in j["packets"]:
    print("%d %s %d %d %d %s %d" % (p["stream_index"], kind[p["stream_index"]], "K" in p["flags"],
                                    int(p.get("pts", -1)), int(p["size"]), p["data_hash"].split(":")[1],
                                    int(p.get("pos", -1))))
' > "${file%.*}.$suffix"
}

make() {  # make <name> <psm entries...>: map, then both lists
  local name="$1"
  shift
  add_psm "$out/$name.mpg" "$@"
  packets "$out/$name.mpg" packets -fflags +noparse+nofillin
  packets "$out/$name.mpg" pictures
}

# MPEG-2 video (176x144, 25 fps, GOP 12 with two B frames) + MPEG-1 Layer II, 2 s.
ff $(video 176x144 2) $(audio 550 48000 2) -c:v mpeg2video -g 12 -bf 2 -q:v 8 \
  -c:a mp2 -b:a 64k "${bitexact[@]}" -f vob "$out/mpeg2_mp2.mpg"
make mpeg2_mp2 e0=02 c0=03

# H.264 (320x240, 25 fps, GOP 25 with two B frames) + AC-3 in private stream 1, 2 s. The
# muxer puts H.264 on stream id 0xE2; the map names it 0x1B.
ff $(video 320x240 2) $(audio 440 48000 2) -c:v libx264 -crf 26 -x264-params "$x264p" \
  -c:a ac3 -b:a 64k "${bitexact[@]}" -f vob "$out/h264_ac3.mpg"
make h264_ac3 e2=1b bd=81

# Program streams exactly as ffmpeg writes them: no program stream map, 2048-byte packs, PES
# packets cut in the middle of pictures (often several small pictures in one packet, the PTS
# then belonging to the first picture that begins in it). `-f mpeg` writes an MPEG-1 system
# stream (12-byte pack headers, MPEG-1 packet headers: stuffing, STD buffer, time stamps);
# `-f vob` writes MPEG-2 packs with AC-3 in private stream 1. 176x144, 25 fps, 1 s. Both lists
# as above; the video stream ids are 0xE0 (0xE2 for H.264).
ff $(video 176x144 1) $(audio 550 48000 1) -c:v mpeg2video -g 12 -bf 2 -q:v 8 \
  -c:a mp2 -b:a 64k "${bitexact[@]}" -f mpeg "$out/mpeg2_mp2_nomap.mpg"
ff $(video 176x144 1) $(audio 440 48000 1) -c:v libx264 -crf 30 -x264-params "$x264p" \
  -c:a mp2 -b:a 64k "${bitexact[@]}" -f mpeg "$out/h264_mp2_nomap.mpg"
ff $(video 176x144 1) $(audio 440 48000 1) -c:v libx265 -crf 32 \
  -x265-params "pools=1:frame-threads=1:keyint=25:min-keyint=25:scenecut=0:bframes=2:log-level=error" \
  -c:a mp2 -b:a 64k "${bitexact[@]}" -f mpeg "$out/h265_mp2_nomap.mpg"
ff $(video 176x144 1) $(audio 440 48000 1) -c:v mpeg2video -g 12 -bf 2 -q:v 8 \
  -c:a ac3 -b:a 64k "${bitexact[@]}" -f vob "$out/mpeg2_ac3_nomap.vob"
for f in mpeg2_mp2_nomap.mpg h264_mp2_nomap.mpg h265_mp2_nomap.mpg mpeg2_ac3_nomap.vob; do
  packets "$out/$f" packets -fflags +noparse+nofillin
  packets "$out/$f" pictures
done

# MPEG-2 at 30000/1001 fps without audio, as ffmpeg's `vob` muxer writes it: small B pictures
# share a packet, so some pictures carry no PTS of their own. 176x144, 0.4 s.
ff -f lavfi -i "testsrc2=s=176x144:r=30000/1001:d=0.4" -c:v mpeg2video -g 12 -bf 2 -q:v 8 \
  "${bitexact[@]}" -f vob "$out/mpeg2_ntsc_nomap.vob"
packets "$out/mpeg2_ntsc_nomap.vob" packets -fflags +noparse+nofillin
packets "$out/mpeg2_ntsc_nomap.vob" pictures

# GStreamer's mpegpsmux (Debian's gstreamer1.0-plugins-bad): H.264 (176x144, 25 fps, key frame
# every 12, no B frames) + MP3 (48000 Hz mono), 1 s, with its map. Both lists as above.
gst() { gst-launch-1.0 -q "$@"; }
gst videotestsrc num-buffers=25 ! video/x-raw,width=176,height=144,framerate=25/1 \
  ! x264enc key-int-max=12 bframes=0 threads=1 pass=quant quantizer=40 speed-preset=ultrafast ! h264parse \
  ! mpegpsmux name=m ! filesink location="$out/h264_mp3_gst.mpg" \
  audiotestsrc num-buffers=20 samplesperbuffer=1152 ! audio/x-raw,rate=48000,channels=1 \
  ! lamemp3enc ! mpegaudioparse ! m.
packets "$out/h264_mp3_gst.mpg" packets -fflags +noparse+nofillin
packets "$out/h264_mp3_gst.mpg" pictures
