#!/usr/bin/env bash
# AVI, WAV and FLV files for their stream and file parsers, into avi/, wav/ and flv/. Each file
# comes with <name>.packets: ffprobe's packet list reduced to one line per packet in file order,
#   "<stream index> <video|audio> <key 0|1> <pts> <size> <crc32 of the packet data> <pos>"
# preceded by one line per stream, "stream <index> <video|audio> <codec name>".
set -euo pipefail
ff() { ffmpeg -hide_banner -loglevel error -y -threads 1 "$@"; }
bitexact=(-fflags +bitexact -flags:v +bitexact -flags:a +bitexact -map_metadata -1)
x264p="threads=1:sliced-threads=0:scenecut=0:b-adapt=0:keyint=10:min-keyint=10:bframes=2"
video() { echo -f lavfi -i "testsrc2=s=$1:r=$2:d=$3"; }
audio() { echo -f lavfi -i "sine=f=440:r=$1:d=$2"; }
gst() { gst-launch-1.0 -q "$@" >/dev/null; }
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
# H.264 (160x96, 25 fps, GOP 6, no B frames) + AAC (16000 Hz mono) in a transport stream, the
# source that GStreamer's muxers rewrap (Debian's GStreamer has no H.264 or AAC encoder).
ff $(video 160x96 25 0.5) $(audio 16000 0.5) -c:v libx264 -crf 36 \
  -x264-params "threads=1:sliced-threads=0:scenecut=0:keyint=6:min-keyint=6:bframes=0" \
  -c:a aac -b:a 24k -ac 1 "${bitexact[@]}" -f mpegts "$tmp/src.ts"
gstsrc() { echo filesrc location="$tmp/src.ts" ! tsdemux name=d d. ! h264parse ! queue ! mux. \
  d. ! aacparse ! queue ! mux.; }

packets() {  # packets <file>: the golden list, pts in the stream's time base
  ffprobe -v error -show_streams -show_packets -show_data_hash CRC32 -of json "$1" |
    python3 -c '
import json, sys
j = json.load(sys.stdin)
kind = {}
for s in j["streams"]:
    kind[s["index"]] = s["codec_type"]
    print("stream %d %s %s" % (s["index"], s["codec_type"], s["codec_name"]))
for p in j["packets"]:
    print("%d %s %d %d %d %s %d" % (p["stream_index"], kind[p["stream_index"]], "K" in p["flags"],
                                    int(p.get("pts", -1)), int(p["size"]), p["data_hash"].split(":")[1],
                                    int(p.get("pos", -1))))
' > "${1%.*}.packets"
}

# --- AVI ---------------------------------------------------------------------------------
out="$FIXTURES/avi"
mkdir -p "$out"
# MPEG-4 Part 2 (fourcc FMP4, 176x144 at 30000/1001) + PCM 16-bit mono 8000 Hz, 0.5 s. ffmpeg
# reserves room for an OpenDML super index in every stream list of a seekable file (a "JUNK"
# chunk that becomes "indx" once the file passes 1 GiB).
ff $(video 176x144 30000/1001 0.5) $(audio 8000 0.5) -c:v mpeg4 -g 5 -q:v 12 -c:a pcm_s16le -ac 1 \
  "${bitexact[@]}" -f avi "$out/mpeg4_pcm.avi"
packets "$out/mpeg4_pcm.avi"
# The same file as an OpenDML writer leaves it: the reserved chunks renamed "indx" (super
# indexes without entries), so that "idx1" no longer ends the movie.
python3 - "$out/mpeg4_pcm.avi" "$out/mpeg4_pcm_odml.avi" <<'PY'
import struct, sys
d = bytearray(open(sys.argv[1], "rb").read())
pos = 12
while pos + 8 <= len(d):  # top-level chunks; the stream lists sit in "hdrl"
    cid, size = d[pos:pos + 4], struct.unpack("<I", d[pos + 4:pos + 8])[0]
    if cid == b"LIST" and d[pos + 8:pos + 12] == b"hdrl":
        q, end = pos + 12, pos + 8 + size
        while q + 8 <= end:
            qid, qsize = d[q:q + 4], struct.unpack("<I", d[q + 4:q + 8])[0]
            if qid == b"LIST" and d[q + 8:q + 12] == b"strl":
                r, rend = q + 12, q + 8 + qsize
                while r + 8 <= rend:
                    rsize = struct.unpack("<I", d[r + 4:r + 8])[0]
                    if d[r:r + 4] == b"JUNK":
                        d[r:r + 4] = b"indx"
                    r += 8 + rsize + (rsize & 1)
            q += 8 + qsize + (qsize & 1)
    pos += 8 + size + (size & 1)
open(sys.argv[2], "wb").write(d)
PY
packets "$out/mpeg4_pcm_odml.avi"
# H.264 (fourcc H264, 192x128 at 25) + MP3 (22050 Hz mono), 0.8 s, written to a pipe: no
# "indx", so the legacy index "idx1" ends the movie data.
ff $(video 192x128 25 0.8) $(audio 22050 0.8) -c:v libx264 -crf 36 -x264-params "$x264p" \
  -c:a libmp3lame -b:a 32k -ac 1 "${bitexact[@]}" -f avi - > "$out/h264_mp3_pipe.avi"
packets "$out/h264_mp3_pipe.avi"
# GStreamer's avimux: H.264 + AAC (the AAC configuration as codec data after the wave format
# header), an "odml" header list and "idx1"; like ffmpeg it writes "indx" only past 1 GiB.
gst $(gstsrc) avimux name=mux ! filesink location="$out/h264_aac_gst.avi"
packets "$out/h264_aac_gst.avi"
# 1080p H.264 for the benchmark (repeated in memory to ~200 MiB there), 5 pictures.
ff $(video 1920x1080 25 0.2) -c:v libx264 -crf 40 -x264-params "$x264p" "${bitexact[@]}" \
  -f avi "$out/h264_1080.avi"
packets "$out/h264_1080.avi"

# --- WAV ---------------------------------------------------------------------------------
out="$FIXTURES/wav"
mkdir -p "$out"
ff $(audio 8000 0.6) -c:a pcm_s16le -ac 1 "${bitexact[@]}" "$out/pcm16.wav"
ff $(audio 8000 0.6) -c:a pcm_alaw -ac 1 "${bitexact[@]}" "$out/alaw.wav"
ff $(audio 8000 0.6) -c:a pcm_mulaw -ac 1 "${bitexact[@]}" "$out/mulaw.wav"
ff $(audio 16000 0.6) -c:a adpcm_ima_wav -ac 1 -block_size 512 "${bitexact[@]}" "$out/ima_adpcm.wav"
gst audiotestsrc num-buffers=4 samplesperbuffer=1000 ! audio/x-raw,format=S16LE,rate=11025,channels=2 ! \
  wavenc ! filesink location="$out/pcm16_stereo_gst.wav"
for f in "$out"/*.wav; do packets "$f"; done

# --- FLV ---------------------------------------------------------------------------------
out="$FIXTURES/flv"
mkdir -p "$out"
# H.264 with B frames (composition times) + AAC (44100 Hz mono), 0.8 s.
ff $(video 192x128 25 0.8) $(audio 44100 0.8) -c:v libx264 -crf 36 -x264-params "$x264p" \
  -c:a aac -b:a 32k -ac 1 "${bitexact[@]}" -f flv "$out/h264_aac.flv"
packets "$out/h264_aac.flv"
# Sorenson H.263 + MP3 (22050 Hz: rate index 2), 0.8 s.
ff $(video 176x144 25 0.8) $(audio 22050 0.8) -c:v flv -g 5 -q:v 12 -c:a libmp3lame -b:a 32k -ac 1 \
  "${bitexact[@]}" -f flv "$out/flv1_mp3.flv"
packets "$out/flv1_mp3.flv"
# GStreamer's flvmux: H.264 + AAC.
gst $(gstsrc) flvmux name=mux ! filesink location="$out/h264_aac_gst.flv"
packets "$out/h264_aac_gst.flv"
# 1080p H.264 for the benchmark, 5 pictures.
ff $(video 1920x1080 25 0.2) -c:v libx264 -crf 40 -x264-params "$x264p" "${bitexact[@]}" \
  -f flv "$out/h264_1080.flv"
packets "$out/h264_1080.flv"
