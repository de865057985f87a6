#!/usr/bin/env bash
# H.264 with three B frames between references (decoding order differs from presentation
# order), for the frame rates and durations that the container parsers report: into ts/ and
# ps/. Each file comes with <name>.frames, from ffprobe's -show_streams/-show_frames:
#   "stream <index> <video|audio> <avg_frame_rate> <duration in s>"   one line per stream
#   "<stream index> <video|audio> <key 0|1> <pts> <picture type or ->"  one line per decoded
#                                                                       frame, in presentation order
# GStreamer (mpegpsmux, x264enc, lamemp3enc) makes the program stream: gstreamer1.0-tools,
# gstreamer1.0-plugins-base/-good/-bad/-ugly.
set -euo pipefail
ff() { ffmpeg -hide_banner -loglevel error -y -threads 1 "$@"; }
bitexact=(-fflags +bitexact -flags:v +bitexact -flags:a +bitexact -map_metadata -1)
x264p="threads=1:sliced-threads=0:keyint=25:min-keyint=25:scenecut=0:bframes=3:b-adapt=0"

frames() {  # frames <file>: the list beside the file
  ffprobe -v error -show_streams -show_frames -of json "$1" |
    python3 -c '
import json, sys
j = json.load(sys.stdin)
kind = {}
for s in j["streams"]:
    kind[s["index"]] = s["codec_type"]
    print("stream %d %s %s %s" % (s["index"], s["codec_type"], s["avg_frame_rate"], s.get("duration", "-")))
for f in j["frames"]:
    print("%d %s %d %d %s" % (f["stream_index"], kind[f["stream_index"]], f["key_frame"],
                              int(f.get("pts", f.get("pkt_dts", -1))), f.get("pict_type", "-")))
' > "${1%.*}.frames"
}

# Transport streams: H.264 320x240 + AAC 48000 Hz stereo, 2 s, at 25 and 30000/1001 fps.
mkdir -p "$FIXTURES/ts"
for rate in 25 30000/1001; do
  name="$FIXTURES/ts/h264_bframes_${rate%%/*}.ts"
  ff -f lavfi -i "testsrc2=s=320x240:r=$rate:d=2" -f lavfi -i "sine=f=440:r=48000:d=2" \
    -c:v libx264 -crf 32 -x264-params "$x264p" -c:a aac -b:a 64k -ac 2 "${bitexact[@]}" \
    -f mpegts "$name"
  frames "$name"
done

# Program stream (with a stream map, PES packets aligned to pictures): H.264 320x240 at
# 25 fps + MP3, 2 s.
mkdir -p "$FIXTURES/ps"
gst-launch-1.0 -q \
  videotestsrc num-buffers=50 pattern=ball ! video/x-raw,width=320,height=240,framerate=25/1 ! \
  x264enc threads=1 bframes=3 b-adapt=false key-int-max=25 speed-preset=fast bitrate=200 ! \
  h264parse ! queue ! mpegpsmux name=mux ! filesink location="$FIXTURES/ps/h264_bframes_25.mpg" \
  audiotestsrc num-buffers=94 samplesperbuffer=1024 ! audio/x-raw,rate=48000,channels=2 ! \
  lamemp3enc bitrate=64 ! queue ! mux.
frames "$FIXTURES/ps/h264_bframes_25.mpg"
