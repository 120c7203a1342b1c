"""Runs a command that sends RTP to the UDP port 5004, and writes each packet behind a 16-bit length."""

import socket
import subprocess
import sys

with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as receiver:
    receiver.bind(("127.0.0.1", 5004))
    subprocess.run(sys.argv[1:], check=True, stdout=subprocess.DEVNULL)
    receiver.setblocking(False)
    try:
        while packet := receiver.recv(65535):
            sys.stdout.buffer.write(len(packet).to_bytes(2, "big") + packet)
    except BlockingIOError:
        pass
