"""Misbehaviour on demand: --fault KIND[=VALUE][,path=TEXT][,times=N].

  refuse[=STATUS]  answer a request with this HTTP status (default 503; 0 closes without an answer)
  hang             never answer a request
  split=BYTES      send a stream in pieces of at most so many bytes
  stall=N          go silent after N frames and keep the connection open
  cut=N            close the connection in the middle of the frame after N whole ones
  garbage=N        send noise in place of the frame after N good ones
  noisy-pictures[=N]  (7K RTSP) make every picture of a session after the first N noise behind intact headers

path= limits a fault to requests whose path contains the text, times= to the first so many requests or streams.
Other modules may define kinds of their own and ask for them with Faults.take.
"""

import random
import threading


def add_options(parser):
    parser.add_argument("--fault", action="append", default=[], metavar="KIND[=VALUE][,path=TEXT][,times=N]")


def wait_for_close(peer):
    while peer.recv(4096):
        pass


class _Fault:
    def __init__(self, text):
        first, *rest = text.split(",")
        self.kind, _, self.value = first.partition("=")
        limits = dict(item.split("=", 1) for item in rest)
        self.path = limits.get("path", "")
        self.times = float(limits.get("times", "inf"))


class Faults:
    def __init__(self, texts):
        self._faults = [_Fault(text) for text in texts]
        self._lock = threading.Lock()

    def take(self, kind, path=""):
        """Uses up one turn of a fault and returns its value ("" when it has none), or None when it is not due."""
        with self._lock:
            for fault in self._faults:
                if fault.kind == kind and fault.path in path and fault.times > 0:
                    fault.times -= 1
                    return fault.value
        return None

    def refuse(self, request):
        """Applies the faults of requests. True when the request has been dealt with."""
        if self.take("hang", request.path) is not None:
            wait_for_close(request.socket)
            return True
        status = self.take("refuse", request.path)
        if status is None:
            return False
        if status != "0":
            request.answer("Refused\r\n", status=int(status or 503))
        return True

    def stream(self, peer, path=""):
        """Wraps a TCP socket that carries media, so that the faults of streams apply to it."""
        values = {kind: self.take(kind, path) for kind in ("split", "stall", "cut", "garbage")}
        return FaultyStream(peer, **{kind: int(value) for kind, value in values.items() if value is not None})


class FaultyStream:
    """Raises ConnectionError when a fault ends the stream."""

    def __init__(self, peer, split=None, stall=None, cut=None, garbage=None):
        self._peer = peer
        self._split, self._stall, self._cut, self._garbage = split, stall, cut, garbage
        self._frames = 0
        self._random = random.Random(1)

    def send(self, data):
        if not self._split:
            self._peer.sendall(data)
            return
        rest = memoryview(data)
        while rest:
            size = self._random.randint(1, self._split)
            self._peer.sendall(rest[:size])
            rest = rest[size:]

    def send_frame(self, frame, before=b"", after=b""):
        """Sends one frame between its framing bytes."""
        number = self._frames
        self._frames += 1
        if number == self._stall:
            wait_for_close(self._peer)
            raise ConnectionError("stalled")
        if number == self._cut:
            self.send(before + frame[: len(frame) // 2])
            raise ConnectionError("cut")
        if number == self._garbage:
            frame = self._random.randbytes(len(frame))
        self.send(before + frame + after)
