#!/usr/bin/env bash
# Bare MPEG-4 Part 2, MPEG-2, H.263, FLV1 (Sorenson) and JPEG pictures for the codec header
# parsers, into es/. Each stream comes with <name>.frames: one line per picture in coding
# order, "<byte offset> <I|P|B>", taken from ffprobe's frame list sorted by packet position,
# so the tests can cut the stream into pictures and know each one's type.
set -euo pipefail
out="$FIXTURES/es"
mkdir -p "$out"
# $FF ends with output options, so the lavfi input goes first here.
ff() { ffmpeg -hide_banner -loglevel error -y -threads 1 "$@"; }
bitexact=(-fflags +bitexact -flags:v +bitexact -map_metadata -1)

frames() {  # frames <stream> [<probed file>]: offsets and picture types in coding order
  ffprobe -v error -show_frames -show_entries frame=pkt_pos,pict_type -of json "${2:-$1}" |
    python3 -c 'import json,sys
rows=sorted((int(f["pkt_pos"]), f["pict_type"]) for f in json.load(sys.stdin)["frames"])
print("\n".join("%d %s" % r for r in rows))' > "${1%.*}.frames"
}

# MPEG-4 Part 2, fixed VOP rate: Xvid writes fixed_vop_rate 1 (resolution 30000, increment 1001).
ff -f lavfi -i testsrc2=s=176x144:r=30000/1001:d=0.27 -c:v libxvid -g 4 -q:v 8 "${bitexact[@]}" \
  -f m4v "$out/mpeg4_fixed.m4v"
frames "$out/mpeg4_fixed.m4v"
# MPEG-4 Part 2, no fixed VOP rate (the native encoder writes fixed_vop_rate 0), with B-VOPs.
ff -f lavfi -i testsrc2=s=320x240:r=15:d=0.54 -c:v mpeg4 -g 4 -bf 1 -q:v 8 "${bitexact[@]}" \
  -f m4v "$out/mpeg4_vfr.m4v"
frames "$out/mpeg4_vfr.m4v"

# MPEG-2 with B pictures: 30000/1001 (frame_rate_code 4) and 25 (code 3).
ff -f lavfi -i testsrc2=s=176x144:r=30000/1001:d=0.3 -c:v mpeg2video -g 6 -bf 2 -q:v 8 \
  "${bitexact[@]}" -f mpeg2video "$out/mpeg2_ntsc.m2v"
frames "$out/mpeg2_ntsc.m2v"
ff -f lavfi -i testsrc2=s=352x288:r=25:d=0.36 -c:v mpeg2video -g 6 -bf 2 -q:v 10 \
  "${bitexact[@]}" -f mpeg2video "$out/mpeg2_25.m2v"
frames "$out/mpeg2_25.m2v"

# H.263 at CIF (source_format 3).
ff -f lavfi -i testsrc2=s=352x288:r=25:d=0.2 -c:v h263 -g 3 -q:v 10 "${bitexact[@]}" \
  -f h263 "$out/h263_cif.h263"
frames "$out/h263_cif.h263"

# FLV1 (Sorenson H.263): encoded into FLV, then each video tag's payload without its one-byte
# VIDEODATA header (frame type / codec id) is stored as "u32 big-endian length, picture".
# 320x240 is size code 5; 200x120 needs the custom 8-bit size code 0.
flv1() {  # flv1 <name> <size>
  local flv="$out/$1.flv"
  ff -f lavfi -i "testsrc2=s=$2:r=25:d=0.2" -c:v flv -g 3 -q:v 10 "${bitexact[@]}" -f flv "$flv"
  python3 - "$flv" "$out/$1.bin" <<'PY'
import struct, sys
data = open(sys.argv[1], "rb").read()
pos = struct.unpack(">I", data[5:9])[0] + 4  # FLV header, then PreviousTagSize0
out = bytearray()
while pos + 11 <= len(data):
    kind, size = data[pos], int.from_bytes(data[pos + 1:pos + 4], "big")
    body = data[pos + 11:pos + 11 + size]
    if kind == 9 and (body[0] & 15) == 2:
        out += struct.pack(">I", size - 1) + body[1:]
    pos += 11 + size + 4
open(sys.argv[2], "wb").write(out)
PY
  ffprobe -v error -show_frames -show_entries frame=pict_type -of csv=p=0 "$flv" |
    awk '{print NR - 1, $1}' > "$out/$1.frames"
  rm "$flv"
}
flv1 flv1_qvga 320x240
flv1 flv1_custom 200x120

# One baseline JPEG picture, 320x240.
ff -f lavfi -i testsrc2=s=320x240:r=25:d=0.04 -frames:v 1 -c:v mjpeg -q:v 8 "${bitexact[@]}" \
  -f mjpeg "$out/picture_320x240.jpg"
