#!/usr/bin/env python3
"""Writes an Ethernet pcap file of SIP calls with RTP for the flow engine's
tests and benchmarks: each call is INVITE/100/180/200 (with SDP)/ACK, two RTP
streams (one each way, G.711 A-law, 20 ms), then BYE/200.

Profiles:
  clean   every stream in order, with real arrival jitter only
  mixed   streams in turn carry gaps, reordering, duplicates, a sequence wrap
          at 65535, a timestamp jump, marker bits or comfort noise, on top of
          the arrival jitter
"""
import argparse
import heapq
import random
import struct

SIP_PORT = 5060
START_SEC = 1_700_000_000
IMPAIRMENTS = ["gaps", "reorder", "duplicates", "wrap", "jump", "marker", "cn", "plain"]


def ip_bytes(text):
    return bytes(int(part) for part in text.split("."))


def checksum(data):
    total = sum(struct.unpack("!%dH" % (len(data) // 2), data))
    while total >> 16:
        total = (total & 0xFFFF) + (total >> 16)
    return ~total & 0xFFFF


def frame(src, sport, dst, dport, payload, tos=0xB8):
    udp = struct.pack("!HHHH", sport, dport, 8 + len(payload), 0) + payload
    header = struct.pack("!BBHHHBBH4s4s", 0x45, tos, 20 + len(udp), 0, 0x4000, 64, 17, 0,
                         ip_bytes(src), ip_bytes(dst))
    header = header[:10] + struct.pack("!H", checksum(header)) + header[12:]
    eth = b"\x02\x00\x00\x00\x00\x02" + b"\x02\x00\x00\x00\x00\x01" + b"\x08\x00"
    return eth + header + udp


def sip(first_line, call_id, cseq, src, dst, body=""):
    lines = [first_line,
             "Via: SIP/2.0/UDP %s:%d;branch=z9hG4bK-%s-%s" % (src, SIP_PORT, call_id, cseq.replace(" ", "")),
             "From: <sip:1001@%s>;tag=caller" % src if not first_line.startswith("SIP/") else
             "From: <sip:1001@%s>;tag=caller" % dst,
             "To: <sip:2002@%s>" % (dst if not first_line.startswith("SIP/") else src),
             "Call-ID: " + call_id,
             "CSeq: " + cseq,
             "User-Agent: flow-make-capture",
             "Content-Type: application/sdp" if body else "Content-Type: text/plain",
             "Content-Length: %d" % len(body), "", ""]
    return ("\r\n".join(lines) + body).encode()


def sdp(ip, port):
    return ("v=0\r\no=- 1 1 IN IP4 %s\r\ns=-\r\nc=IN IP4 %s\r\nt=0 0\r\n"
            "m=audio %d RTP/AVP 8 13\r\na=rtpmap:8 PCMA/8000\r\na=rtpmap:13 CN/8000\r\n" % (ip, ip, port))


def rtp(seq, ts, ssrc, pt=8, marker=False, size=160, fill=0x2A):
    return struct.pack("!BBHII", 0x80, (0x80 if marker else 0) | pt, seq & 0xFFFF, ts & 0xFFFFFFFF, ssrc) + \
        bytes([fill]) * size


def stream_packets(rng, start_us, count, ssrc, impairment, jitter_ms):
    """(arrival_us, payload) of one stream, in arrival order."""
    seq0 = 65535 - count // 2 if impairment == "wrap" else rng.randrange(0, 30000)
    ts0 = rng.randrange(0, 1 << 31)
    sent = []  # (nominal index, seq, ts, marker, pt)
    for i in range(count):
        seq, ts, marker, pt = seq0 + i, ts0 + 160 * i, i == 0, 8
        if impairment == "jump" and i >= count // 2:
            ts += 8000 * 3  # the sender's clock leaps 3 s ahead
        if impairment == "marker" and i % 50 == 25:
            marker = True
        if impairment == "cn" and i % 40 in (20, 21):
            pt = 13
        if impairment == "gaps" and i % 37 in (5, 6, 7, 19):
            continue
        sent.append([i, seq, ts, marker, pt])
    if impairment == "reorder":
        for k in range(10, len(sent) - 2, 45):
            sent[k], sent[k + 1] = sent[k + 1], sent[k]
    if impairment == "duplicates":
        for k in range(len(sent) - 3, 5, -53):
            sent.insert(k + 1, list(sent[k]))
    out = []
    last = -1
    for i, seq, ts, marker, pt in sent:
        # Arrival: the packet's 20 ms slot plus a random queueing delay under
        # one slot, never before the previous packet (so a swapped packet and
        # a duplicate arrive late).
        arrival = start_us + i * 20_000 + int(rng.uniform(0, jitter_ms) * 1000)
        arrival = max(arrival, last + 1)
        last = arrival
        size = 4 if pt == 13 else 160
        out.append((arrival, rtp(seq, ts, ssrc, pt, marker, size)))
    return out


def call_events(rng, index, packets, profile, jitter_ms):
    """(time_us, frame) events of one call, each list in time order."""
    phone = "10.1.%d.%d" % (index // 250, index % 250 + 1)
    pbx = "10.2.0.1"
    phone_port, pbx_port = 10000 + 2 * index, 30000 + 2 * index
    call_id = "call-%05d@flow-test" % index
    t = index * 50_000
    signalling = []

    def add(delay_ms, src, dst, text):
        nonlocal t
        t += int(delay_ms * 1000)
        sport = SIP_PORT
        signalling.append((START_SEC * 1_000_000 + t, frame(src, sport, dst, SIP_PORT, text, tos=0x68)))

    add(0, phone, pbx, sip("INVITE sip:2002@%s SIP/2.0" % pbx, call_id, "1 INVITE", phone, pbx, sdp(phone, phone_port)))
    add(40, pbx, phone, sip("SIP/2.0 100 Trying", call_id, "1 INVITE", pbx, phone))
    add(300, pbx, phone, sip("SIP/2.0 180 Ringing", call_id, "1 INVITE", pbx, phone))
    add(1500, pbx, phone, sip("SIP/2.0 200 OK", call_id, "1 INVITE", pbx, phone, sdp(pbx, pbx_port)))
    add(20, phone, pbx, sip("ACK sip:2002@%s SIP/2.0" % pbx, call_id, "1 ACK", phone, pbx))
    media_start = START_SEC * 1_000_000 + t + 10_000
    streams = []
    for direction in range(2):
        impairment = "plain"
        if profile == "mixed":
            impairment = IMPAIRMENTS[(2 * index + direction) % len(IMPAIRMENTS)]
        src, sport, dst, dport = (phone, phone_port, pbx, pbx_port) if direction == 0 else \
            (pbx, pbx_port, phone, phone_port)
        ssrc = 0x10000000 + index * 2 + direction
        packets_of = stream_packets(rng, media_start + direction * 3_000, packets, ssrc, impairment, jitter_ms)
        streams.append([(at, frame(src, sport, dst, dport, payload)) for at, payload in packets_of])
    t = max(s[-1][0] for s in streams) - START_SEC * 1_000_000
    add(20, phone, pbx, sip("BYE sip:2002@%s SIP/2.0" % pbx, call_id, "2 BYE", phone, pbx))
    add(30, pbx, phone, sip("SIP/2.0 200 OK", call_id, "2 BYE", pbx, phone))
    return [signalling] + streams


def keepalive_events(index, spread_us):
    """(time_us, frame) events of one record that is not a call: an OPTIONS
    ping answered 200, or a REGISTER challenged 401 then accepted, by turns."""
    phone = "10.3.%d.%d" % (index // 250, index % 250 + 1)
    proxy = "10.2.0.1"
    call_id = "%s-%05d@flow-test" % ("options" if index % 2 == 0 else "register", index)
    t = START_SEC * 1_000_000 + index * spread_us
    events = []

    def add(delay_ms, src, dst, text):
        nonlocal t
        t += int(delay_ms * 1000)
        events.append((t, frame(src, SIP_PORT, dst, SIP_PORT, text, tos=0x68)))

    if index % 2 == 0:
        add(0, proxy, phone, sip("OPTIONS sip:%s SIP/2.0" % phone, call_id, "1 OPTIONS", proxy, phone))
        add(5, phone, proxy, sip("SIP/2.0 200 OK", call_id, "1 OPTIONS", phone, proxy))
    else:
        add(0, phone, proxy, sip("REGISTER sip:%s SIP/2.0" % proxy, call_id, "1 REGISTER", phone, proxy))
        add(5, proxy, phone, sip("SIP/2.0 401 Unauthorized", call_id, "1 REGISTER", proxy, phone))
        add(10, phone, proxy, sip("REGISTER sip:%s SIP/2.0" % proxy, call_id, "2 REGISTER", phone, proxy))
        add(5, proxy, phone, sip("SIP/2.0 200 OK", call_id, "2 REGISTER", proxy, phone))
    return events


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--calls", type=int, default=8)
    parser.add_argument("--packets", type=int, default=500, help="RTP packets per stream before impairments")
    parser.add_argument("--profile", choices=["clean", "mixed"], default="mixed")
    parser.add_argument("--jitter-ms", type=float, default=6.0, help="largest random arrival delay")
    parser.add_argument("--keepalives", type=int, default=0,
                        help="records that are not calls: OPTIONS pings and REGISTERs by turns")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--out", required=True)
    args = parser.parse_args()

    rng = random.Random(args.seed)
    sources = []
    for index in range(args.calls):
        sources.extend(call_events(rng, index, args.packets, args.profile, args.jitter_ms))
    spread_us = max(1, args.calls * 50_000 // max(1, args.keepalives))
    for index in range(args.keepalives):
        sources.append(keepalive_events(index, spread_us))
    with open(args.out, "wb") as out:
        out.write(struct.pack("<IHHiIII", 0xA1B2C3D4, 2, 4, 0, 0, 65535, 1))
        for at, data in heapq.merge(*sources, key=lambda event: event[0]):
            out.write(struct.pack("<IIII", at // 1_000_000, at % 1_000_000, len(data), len(data)))
            out.write(data)


if __name__ == "__main__":
    main()
