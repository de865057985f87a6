#!/usr/bin/env bash
# H.264 and H.265 Annex B streams for the codec header parsers, into es/. Each stream comes
# with <name>.frames: one line per picture in coding order, "<byte offset> <I|P|B>", taken from
# ffprobe's packet list (its offsets cut the stream into access units) and frame list.
set -euo pipefail
out="$FIXTURES/es"
mkdir -p "$out"
# Deterministic: single-threaded encoders, no metadata, bit-exact muxing.
ff() { ffmpeg -hide_banner -loglevel error -y -threads 1 "$@"; }
bitexact=(-fflags +bitexact -flags:v +bitexact -map_metadata -1)
x264base="threads=1:sliced-threads=0:scenecut=0:b-adapt=0:aud=1"
x265base="pools=none:frame-threads=1:scenecut=0:b-adapt=0:log-level=error:info=0:repeat-headers=1"

frames() {  # frames <stream>: offsets and picture types in coding order
  ffprobe -v error -show_frames -show_entries frame=pkt_pos,pict_type -of json "$1" |
    python3 -c 'import json,sys
rows=sorted((int(f["pkt_pos"]), f["pict_type"]) for f in json.load(sys.stdin)["frames"])
print("\n".join("%d %s" % r for r in rows))' > "${1%.*}.frames"
}

# H.264 CIF at 25 fps (VUI 1/50) with B frames: I every 5 pictures, two B between references.
ff -f lavfi -i testsrc2=s=352x288:r=25:d=0.4 -c:v libx264 -crf 30 \
  -x264-params "$x264base:keyint=5:min-keyint=5:bframes=2" "${bitexact[@]}" -f h264 "$out/h264_cif_b.264"
frames "$out/h264_cif_b.264"

# H.264 1920x1080 at 30000/1001 (VUI 1001/60000): coded as 1088 lines with a bottom crop of 8,
# pictures I P P. Also the benchmark's typical 1080p I and P frame.
ff -f lavfi -i testsrc2=s=1920x1080:r=30000/1001:d=0.1 -c:v libx264 -crf 25 \
  -x264-params "$x264base:keyint=30:bframes=0" "${bitexact[@]}" -f h264 "$out/h264_1080_ntsc.264"
frames "$out/h264_1080_ntsc.264"

# H.264 interlaced, top field first: x264 codes frames with MBAFF (frame_mbs_only_flag 0,
# field_pic_flag 0), so every picture is a frame of 352x288 made of 9 field map units.
ff -f lavfi -i testsrc2=s=352x288:r=25:d=0.32 -c:v libx264 -crf 30 \
  -x264-params "$x264base:keyint=4:min-keyint=4:bframes=1:tff=1" "${bitexact[@]}" \
  -f h264 "$out/h264_tff_mbaff.264"
frames "$out/h264_tff_mbaff.264"

# H.264 High profile with custom 4x4 intra-luma and 8x8 inter-luma scaling matrices, 320x240
# at 15 fps. x264 sends matrices in the PPS only; the script moves them into the SPS
# (seq_scaling_matrix_present_flag 1 with the same eight lists, PPS flag 0), which leaves the
# decoded pictures unchanged (checked below with framemd5).
cqm4iy="6,13,20,28,13,20,28,32,20,28,32,37,28,32,37,42"
cqm8p="9,13,18,21,24,27,29,31,13,15,20,22,25,28,30,32,18,20,23,26,28,31,33,35,21,22,26,28,31,33,35,38"
cqm8p="$cqm8p,24,25,28,31,33,36,38,40,27,28,31,33,36,38,40,43,29,30,33,35,38,40,43,45,31,32,35,38,40,43,45,48"
pps_cqm="$out/h264_high_pps_cqm.tmp.264"
ff -f lavfi -i testsrc2=s=320x240:r=15:d=0.4 -c:v libx264 -profile:v high -crf 30 \
  -x264-params "$x264base:keyint=3:min-keyint=3:bframes=1:cqm4iy=$cqm4iy:cqm8p=$cqm8p" \
  "${bitexact[@]}" -f h264 "$pps_cqm"
python3 - "$pps_cqm" "$out/h264_high_sps_cqm.264" <<'PY'
import sys

def nal_units(data):
    """(start, end) of every NAL unit payload (header included) of an Annex B stream."""
    starts, i = [], data.find(b"\0\0\1")
    while i >= 0:
        starts.append(i + 3)
        i = data.find(b"\0\0\1", i + 3)
    ends = [s - 3 for s in starts[1:]] + [len(data)]
    return [(s, e - (1 if e < len(data) and data[e - 1] == 0 else 0)) for s, e in zip(starts, ends)]

def unescape(b):
    out, zeros = bytearray(), 0
    for x in b:
        if zeros >= 2 and x == 3:
            zeros = 0
            continue
        out.append(x)
        zeros = zeros + 1 if x == 0 else 0
    return bytes(out)

def escape(b):
    out, zeros = bytearray(), 0
    for x in b:
        if zeros >= 2 and x <= 3:
            out.append(3)
            zeros = 0
        out.append(x)
        zeros = zeros + 1 if x == 0 else 0
    return bytes(out)

class Bits:
    def __init__(self, b):
        self.s = "".join(format(x, "08b") for x in b)
        self.p = 0
    def u(self, n):
        v = int(self.s[self.p:self.p + n], 2) if n else 0
        self.p += n
        return v
    def ue(self):
        z = 0
        while self.s[self.p] == "0":
            z += 1
            self.p += 1
        self.p += 1
        return (1 << z) - 1 + self.u(z)
    def se(self):
        k = self.ue()
        return (k + 1) // 2 if k & 1 else -(k // 2)

def to_bytes(bits):
    return bytes(int(bits[i:i + 8], 2) for i in range(0, len(bits), 8))

def skip_scaling_lists(r, count):
    for i in range(count):
        if r.u(1):
            last = nxt = 8
            for _ in range(16 if i < 6 else 64):
                if nxt:
                    nxt = (last + r.se() + 256) % 256
                last = nxt or last

def realign(bits):
    body = bits.rstrip("0")  # content and the rbsp_stop_one_bit
    return to_bytes(body + "0" * (-len(body) % 8))

data = open(sys.argv[1], "rb").read()
units = [bytearray(data[s:e]) for s, e in nal_units(data)]
lists = None
for i, unit in enumerate(units):  # PPS: cut the matrix out, keep what follows it
    rbsp = unescape(unit)
    if rbsp[0] & 31 != 8:
        continue
    r = Bits(rbsp)
    r.u(8); r.ue(); r.ue(); r.u(2)
    assert r.ue() == 0  # one slice group
    r.ue(); r.ue(); r.u(3); r.se(); r.se(); r.se(); r.u(3); r.u(1)
    flag = r.p
    assert r.u(1) == 1
    skip_scaling_lists(r, 8)
    assert lists in (None, r.s[flag + 1:r.p])
    lists = r.s[flag + 1:r.p]
    units[i] = escape(realign(r.s[:flag] + "0" + r.s[r.p:]))
for i, unit in enumerate(units):  # SPS: the same eight lists
    rbsp = unescape(unit)
    if rbsp[0] & 31 != 7:
        continue
    r = Bits(rbsp)
    r.u(8)  # NAL header
    assert r.u(8) == 100
    r.u(16); r.ue()
    assert r.ue() == 1  # 4:2:0
    r.ue(); r.ue(); r.u(1)
    assert r.u(1) == 0
    units[i] = escape(realign(r.s[:r.p - 1] + "1" + lists + r.s[r.p:]))
sps_fixed = b"".join(b"\0\0\0\1" + bytes(u) for u in units)
open(sys.argv[2], "wb").write(sps_fixed)
PY
a=$(ffmpeg -v error -i "$pps_cqm" -f framemd5 - | grep -v '^#')
b=$(ffmpeg -v error -i "$out/h264_high_sps_cqm.264" -f framemd5 - | grep -v '^#')
[ "$a" = "$b" ] || { echo "SPS matrices change the pictures" >&2; exit 1; }
rm -f "$pps_cqm"
frames "$out/h264_high_sps_cqm.264"

# H.265 640x360 at 25 fps with B frames and two slices per picture: minimum CU 16 makes the
# coded height 368 with a conformance window bottom offset of 4 (8 lines in 4:2:0).
ff -f lavfi -i testsrc2=s=640x360:r=25:d=0.32 -c:v libx265 -crf 34 \
  -x265-params "$x265base:keyint=4:min-keyint=4:bframes=2:slices=2:min-cu-size=16" \
  "${bitexact[@]}" -f hevc "$out/h265_360p_cw.265"
frames "$out/h265_360p_cw.265"

# H.265 1920x1080 at 25 fps (coded 1088, window 4), pictures I P P: the benchmark's typical
# 1080p I and P frame.
ff -f lavfi -i testsrc2=s=1920x1080:r=25:d=0.12 -c:v libx265 -crf 32 \
  -x265-params "$x265base:keyint=30:bframes=0" "${bitexact[@]}" -f hevc "$out/h265_1080.265"
frames "$out/h265_1080.265"
