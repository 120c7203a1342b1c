"""Garbage at any moment: from SIGUSR1 until SIGUSR2, all that the camera sends is damaged, on every connection.

Most writes get a few wrong bytes, half of them near the start, where the headers are. Some become noise altogether.
"""

import random
import signal
import socket
import threading

HEADER_BYTES = 48


def _damaged(data):
    if not data or random.random() < 0.3:
        return data
    if random.random() < 0.1:
        return random.randbytes(len(data))
    result = bytearray(data)
    for _ in range(random.randint(1, 4)):
        result[random.randrange(random.choice((len(data), min(len(data), HEADER_BYTES))))] = random.randrange(256)
    return result


def install(_camera):
    noisy = threading.Event()
    signal.signal(signal.SIGUSR1, lambda *_: noisy.set())
    signal.signal(signal.SIGUSR2, lambda *_: noisy.clear())

    def through_noise(send):
        return lambda peer, data, *rest: send(peer, _damaged(data) if noisy.is_set() else data, *rest)

    for name in ("send", "sendall", "sendto"):
        setattr(socket.socket, name, through_noise(getattr(socket.socket, name)))
