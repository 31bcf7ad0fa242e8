#!/usr/bin/env python3
"""One call without SDP on 127.0.0.1 (INVITE, 200 OK, ACK, later BYE and its
200 OK, on SIP_PORT and SIP_PORT + 1), and between its messages TCP, ICMP and
DNS-like UDP between the same two hosts. Usage: lo_mixed_traffic.py SIP_PORT CALL_ID"""
import socket
import subprocess
import sys
import time

sip_port, call_id = int(sys.argv[1]), sys.argv[2]
host = "127.0.0.1"


def message(first_line, cseq):
    return (f"{first_line}\r\nVia: SIP/2.0/UDP {host}:{sip_port + 1};branch=z9hG4bK{cseq.split()[0]}\r\n"
            f"From: <sip:1001@{host}>;tag=a\r\nTo: <sip:2002@{host}>;tag=b\r\nCall-ID: {call_id}\r\n"
            f"CSeq: {cseq}\r\nContent-Length: 0\r\n\r\n").encode()


caller = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
caller.bind((host, sip_port + 1))
callee = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
callee.bind((host, sip_port))
to_callee, to_caller = (host, sip_port), (host, sip_port + 1)

caller.sendto(message(f"INVITE sip:2002@{host} SIP/2.0", "1 INVITE"), to_callee)
time.sleep(0.05)
callee.sendto(message("SIP/2.0 200 OK", "1 INVITE"), to_caller)
caller.sendto(message(f"ACK sip:2002@{host} SIP/2.0", "1 ACK"), to_callee)

# TCP both ways.
listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
listener.bind((host, 0))
listener.listen(1)
client = socket.create_connection(listener.getsockname())
server, _ = listener.accept()
client.sendall(b"GET / HTTP/1.0\r\n\r\n" + b"x" * 200)
server.sendall(b"HTTP/1.0 200 OK\r\n\r\n" + b"y" * 200)
time.sleep(0.05)
for s in (client, server, listener):
    s.close()

# A DNS query and its answer, on ports outside the media range.
resolver = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
resolver.bind((host, 53531))
asker = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
asker.bind((host, 53530))
query = bytes.fromhex("1234010000010000000000000377777707657861") + b"mple\x03com\x00\x00\x01\x00\x01"
asker.sendto(query, (host, 53531))
data, peer = resolver.recvfrom(512)
resolver.sendto(data[:2] + b"\x81\x80" + data[4:], peer)

# ICMP echo and its reply.
subprocess.run(["ping", "-c", "2", "-i", "0.2", "-q", host], check=True, stdout=subprocess.DEVNULL)

time.sleep(0.05)
caller.sendto(message(f"BYE sip:2002@{host} SIP/2.0", "2 BYE"), to_callee)
time.sleep(0.05)
callee.sendto(message("SIP/2.0 200 OK", "2 BYE"), to_caller)
time.sleep(0.2)
