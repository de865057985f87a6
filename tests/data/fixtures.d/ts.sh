#!/usr/bin/env bash
# MPEG transport streams for the transport stream parser, into ts/. Each <name>.ts comes with
# <name>.packets: ffprobe's packet list reduced to one line per packet in stream order,
#   "<stream index> <video|audio> <key 0|1> <pts> <size> <crc32 of the packet data> <pos>"
# (pos -1: a packet that ffprobe's parser split off the data of the packet before it)
# preceded by one line per elementary stream, "stream <index> <video|audio> <program number>".
set -euo pipefail
out="$FIXTURES/ts"
mkdir -p "$out"
ff() { ffmpeg -hide_banner -loglevel error -y -threads 1 "$@"; }
bitexact=(-fflags +bitexact -flags:v +bitexact -flags:a +bitexact -map_metadata -1)
# One audio frame per PES (the muxer otherwise gathers audio frames up to 2930 bytes).
tsopts=(-pes_payload_size 0 -f mpegts)
x264p="threads=1:sliced-threads=0:scenecut=0:b-adapt=0:keyint=25:min-keyint=25:bframes=2"
x265p="pools=none:frame-threads=1:scenecut=0:b-adapt=0:log-level=error:info=0:keyint=25:min-keyint=25:bframes=2"
video() { echo -f lavfi -i "testsrc2=s=$1:r=25:d=$2"; }
audio() { echo -f lavfi -i "sine=f=$1:r=$2:d=$3"; }

packets() {  # packets <ts>: the golden list
  ffprobe -v error -show_streams -show_programs -show_packets -show_data_hash CRC32 -of json "$1" |
    python3 -c '
import json, sys
j = json.load(sys.stdin)
prog = {}
for p in j.get("programs", []):
    for s in p["streams"]:
        prog[s["index"]] = p["program_num"]
kind = {}
for s in j["streams"]:
    kind[s["index"]] = s["codec_type"]
    print("stream %d %s %d" % (s["index"], s["codec_type"], prog.get(s["index"], 1)))
for p in j["packets"]:
    print("%d %s %d %d %d %s %d" % (p["stream_index"], kind[p["stream_index"]], "K" in p["flags"],
                                    int(p["pts"]), int(p["size"]), p["data_hash"].split(":")[1],
                                    int(p.get("pos", -1))))
' > "${1%.*}.packets"
}

# H.264 (320x240, 25 fps, GOP 25 with two B frames) + AAC (ADTS, 48000 Hz stereo), 2 s.
ff $(video 320x240 2) $(audio 440 48000 2) -c:v libx264 -crf 32 -x264-params "$x264p" \
  -c:a aac -b:a 64k -ac 2 "${bitexact[@]}" "${tsopts[@]}" "$out/h264_aac.ts"
packets "$out/h264_aac.ts"

# H.265 (192x128, 25 fps, GOP 25 with two B frames) + AAC (mono 32000 Hz), 2 s.
ff $(video 192x128 2) $(audio 660 32000 2) -c:v libx265 -crf 32 -x265-params "$x265p" \
  -c:a aac -b:a 48k -ac 1 "${bitexact[@]}" "${tsopts[@]}" "$out/h265_aac.ts"
packets "$out/h265_aac.ts"

# MPEG-2 video (176x144, 25 fps, GOP 12 with two B frames) + MPEG-1 Layer II audio, 2 s.
ff $(video 176x144 2) $(audio 550 48000 2) -c:v mpeg2video -g 12 -bf 2 -q:v 8 \
  -c:a mp2 -b:a 64k "${bitexact[@]}" "${tsopts[@]}" "$out/mpeg2_mp2.ts"
packets "$out/mpeg2_mp2.ts"

# Two programs in one stream: program 1 = H.264 + AAC, program 2 = H.264 + AAC of other content.
ff $(video 176x144 1.2) $(audio 440 48000 1.2) -f lavfi -i "testsrc=s=176x144:r=25:d=1.2" \
  $(audio 880 48000 1.2) -map 0:v -map 1:a -map 2:v -map 3:a -c:v libx264 -crf 34 \
  -x264-params "$x264p" -c:a aac -b:a 48k -ac 2 \
  -program program_num=1:st=0:st=1 -program program_num=2:st=2:st=3 \
  "${bitexact[@]}" "${tsopts[@]}" "$out/two_programs.ts"
packets "$out/two_programs.ts"

# The H.264 + AAC stream without its first 1000 bytes (it starts 60 bytes into a packet, and
# PAT, PMT and the first I frame are gone). Its frames are compared with the tail of each
# stream of h264_aac.packets.
tail -c +1001 "$out/h264_aac.ts" > "$out/h264_aac_cut.ts"

# MPEG-2 video (176x144, 25 fps, GOP 12) + MPEG-2 Layer II audio at a half rate (24000 Hz
# stereo, so the muxer writes stream_type 0x04), 1 s.
ff $(video 176x144 1) $(audio 550 24000 1) -c:v mpeg2video -g 12 -bf 2 -q:v 12 \
  -c:a mp2 -b:a 64k -ac 2 -ar 24000 "${bitexact[@]}" "${tsopts[@]}" "$out/mpeg2_mp2_24k.ts"
packets "$out/mpeg2_mp2_24k.ts"

# 192-byte units: H.264 (176x144, GOP 25 with two B frames) + AC-3 (48000 Hz stereo), 1.2 s,
# each 188-byte packet after a 4-byte arrival time stamp, as camcorders write them. (In this
# mode the muxer marks AAC and MPEG audio as private data, stream_type 0x06; AC-3 gets 0x81.)
ff $(video 176x144 1.2) $(audio 440 48000 1.2) -c:v libx264 -crf 34 -x264-params "$x264p" \
  -c:a ac3 -b:a 64k -ac 2 "${bitexact[@]}" -pes_payload_size 0 -f mpegts -mpegts_m2ts_mode 1 \
  "$out/h264_ac3.m2ts"
packets "$out/h264_ac3.m2ts"

# 204-byte units: h264_aac.ts with 16 bytes after each packet, standing for the Reed-Solomon
# parity (a counting pattern, so that 0x47 turns up among them too).
python3 - "$out/h264_aac.ts" "$out/h264_aac_204.ts" <<'PY'
import sys
data = open(sys.argv[1], "rb").read()
assert len(data) % 188 == 0
out = bytearray()
for i in range(0, len(data), 188):
    out += data[i:i + 188]
    out += bytes((i // 188 * 7 + k * 13) & 0xFF for k in range(16))
open(sys.argv[2], "wb").write(out)
PY
packets "$out/h264_aac_204.ts"

# GStreamer's mpegtsmux (Debian's gstreamer1.0-plugins-bad): H.264 (176x144, 25 fps, key frame
# every 12, no B frames) + MP3 (48000 Hz mono), 1 s.
gst() { gst-launch-1.0 -q "$@"; }
gst videotestsrc num-buffers=25 ! video/x-raw,width=176,height=144,framerate=25/1 \
  ! x264enc key-int-max=12 bframes=0 threads=1 pass=quant quantizer=40 speed-preset=ultrafast ! h264parse \
  ! mpegtsmux name=m ! filesink location="$out/h264_mp3_gst.ts" \
  audiotestsrc num-buffers=20 samplesperbuffer=1152 ! audio/x-raw,rate=48000,channels=1 \
  ! lamemp3enc ! mpegaudioparse ! m.
packets "$out/h264_mp3_gst.ts"
