#!/usr/bin/env bash
# RTP packets from ffmpeg's own RTP muxer, into rtp/: the video and audio of the transport
# stream fixtures copied (no re-encoding) to "-f rtp udp://127.0.0.1:<port>" and recorded by a
# few lines of Python as they arrive, each datagram stored as a 16-bit big-endian length and
# the packet. Needs ts/ to exist (ts.sh runs first).
set -euo pipefail
out="$FIXTURES/rtp"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$out"

cat > "$tmp/record.py" <<'PY'
import socket, struct, sys
port, path = int(sys.argv[1]), sys.argv[2]
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 8 << 20)
s.bind(("127.0.0.1", port))
s.settimeout(10.0)  # for the first packet
with open(path, "wb") as f:
    try:
        while True:
            pkt = s.recv(65536)
            f.write(struct.pack(">H", len(pkt)) + pkt)
            s.settimeout(3.0)  # silence after the last packet ends the recording
    except socket.timeout:
        pass
PY

record() {  # record <port> <output> <input> <map>
  timeout 30 python3 "$tmp/record.py" "$1" "$2" & local rec=$!
  sleep 0.5
  timeout 20 ffmpeg -hide_banner -loglevel error -re -i "$3" -map "$4" -c copy -fflags +bitexact \
    -f rtp "udp://127.0.0.1:$1"
  wait "$rec"
}

# H.264: STAP-A (delimiter, SPS, PPS, SEI) and FU-A packets, in-band parameter sets.
record 5004 "$out/h264_from_ts.rtp" "$FIXTURES/ts/h264_aac.ts" 0:v
# H.265: AP (delimiter, VPS, SPS, PPS) and FU packets.
record 5008 "$out/h265_from_ts.rtp" "$FIXTURES/ts/h265_aac.ts" 0:v
# AAC: the RTP muxer wants the AudioSpecificConfig up front, so the ADTS frames go through an
# MP4 first; AAC-hbr packets of several access units each.
ffmpeg -hide_banner -loglevel error -y -i "$FIXTURES/ts/h264_aac.ts" -map 0:a -c copy -fflags +bitexact \
  -map_metadata -1 "$tmp/audio.m4a"
record 5006 "$out/aac_from_ts.rtp" "$tmp/audio.m4a" 0:a
