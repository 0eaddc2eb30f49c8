#!/usr/bin/env python3
"""Moves and clicks the pointer of a Wayland seat through wayvnc.

wayvnc turns a VNC client's pointer events into zwlr_virtual_pointer_v1
events on the compositor; this is the smallest VNC client that sends them,
over wayvnc's UNIX socket (no network).

usage: pointer.py SOCKET STEP...   STEP: move:X,Y | click:X,Y | sleep:SECONDS
Positions are in the output's pixels.
"""
import socket
import struct
import sys
import time


def read(sock, n):
    data = b""
    while len(data) < n:
        chunk = sock.recv(n - len(data))
        if not chunk:
            raise SystemExit("pointer.py: wayvnc closed the connection")
        data += chunk
    return data


def connect(path):
    sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    sock.settimeout(10)
    sock.connect(path)
    read(sock, 12)
    sock.sendall(b"RFB 003.008\n")
    count = read(sock, 1)[0]
    if count == 0:
        raise SystemExit("pointer.py: wayvnc refused the connection")
    if 1 not in read(sock, count):
        raise SystemExit("pointer.py: wayvnc wants authentication")
    sock.sendall(b"\x01")
    if struct.unpack(">I", read(sock, 4))[0] != 0:
        raise SystemExit("pointer.py: wayvnc refused the connection")
    sock.sendall(b"\x01")  # shared
    width, height = struct.unpack(">HH", read(sock, 4))
    read(sock, 16)
    read(sock, struct.unpack(">I", read(sock, 4))[0])
    return sock, width, height


def pointer(sock, buttons, x, y):
    sock.sendall(struct.pack(">BBHH", 5, buttons, x, y))


def main():
    if len(sys.argv) < 3:
        raise SystemExit(__doc__)
    sock, _, _ = connect(sys.argv[1])
    for step in sys.argv[2:]:
        kind, _, arg = step.partition(":")
        if kind == "sleep":
            time.sleep(float(arg))
            continue
        x, y = (int(v) for v in arg.split(","))
        pointer(sock, 0, x, y)
        if kind == "click":
            time.sleep(0.05)
            pointer(sock, 1, x, y)
            time.sleep(0.05)
            pointer(sock, 0, x, y)
        elif kind != "move":
            raise SystemExit("pointer.py: no such step: " + step)
        time.sleep(0.05)
    time.sleep(0.2)
    sock.close()


main()
