"""Stands between an RTSP client and its server, as a proxy does, and mistreats what the server sends."""

import argparse
import contextlib
import itertools
import re
import socket
import threading

LOOPBACK = "127.0.0.1"

parser = argparse.ArgumentParser(description=__doc__)
parser.add_argument("--port", type=int, required=True)
parser.add_argument("--server-port", type=int, required=True)
parser.add_argument("--split", action="store_true", help="pass TCP on byte by byte")
parser.add_argument("--udp", choices=["block", "mangle"], default="mangle")
options = parser.parse_args()


def spawn(function, *arguments):
    def run():
        with contextlib.suppress(OSError):
            function(*arguments)

    threading.Thread(target=run, daemon=True).start()


def mangled(receive):
    """Pads, repeats, drops and swaps packets, each at a rhythm of its own."""
    for number in itertools.count(1):
        packet = receive()
        if number % 3 == 0:
            packet = bytes([packet[0] | 0x20]) + packet[1:] + b"\xff\xff\xff\x04"
        if number % 5 == 0:
            yield packet
        if number % 23 == 0:
            yield receive()
        if number % 17 != 0:
            yield packet


def forward_rtp(udp, client_port):
    for packet in mangled(lambda: udp.recv(4096)):
        if options.udp == "mangle":
            udp.sendto(packet, (LOOPBACK, client_port))


def divert(ports):
    udp = socket.socket(type=socket.SOCK_DGRAM)
    udp.bind((LOOPBACK, 0))
    spawn(forward_rtp, udp, int(ports[1]))
    own = udp.getsockname()[1]
    return b"client_port=%d-%d" % (own, int(ports[1]) + 1)


def pass_on(source, target, pieces):
    try:
        while data := source.recv(65536):
            for piece in pieces(data):
                target.sendall(piece)
    finally:
        target.shutdown(socket.SHUT_RDWR)


def main():
    listener = socket.create_server((LOOPBACK, options.port))
    while True:
        client = listener.accept()[0]
        client.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        server = socket.create_connection((LOOPBACK, options.server_port))
        spawn(pass_on, client, server, lambda data: [re.sub(rb"client_port=(\d+)-\d+", divert, data)])
        spawn(pass_on, server, client, lambda data: [bytes([byte]) for byte in data] if options.split else [data])


main()
