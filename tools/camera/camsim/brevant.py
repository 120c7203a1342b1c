"""The 3K family: the page that names a session, the control channel, media over UDP and TCP, and video over HTTP.

The log gets "BREVANT" and the bytes of each control message and greeting. Faults, beside those of streams:

  accept=refuse|full|http|silent|close   how a connect request is answered
  port=N                                 name this control port in the page, where nobody listens
  media=tcp|again|http|odd|silent        how a pair of greetings is answered; "again" asks for TCP every time
  noise                                  send each video datagram twice, among runts and those of a stranger
"""

import contextlib
import itertools
import select
import socket
import struct
import threading
import time

from . import brevant_media
from .core import LOOPBACK
from .faults import wait_for_close
from .web import answer_header, read_exactly

CONNECT, ACCEPTED, MEDIA_ACCEPTED, USE_TCP, USE_HTTP, START_MEDIA, BYE, GREETING = range(1, 9)
G7221, INTERNET, H263, FULL, HTTP_INSTEAD = 0x01, 0x08, 0x10, 0x40, 0x80
MESSAGE_SIZE = 10
PAGE_SESSION = 12
STRANGER = "127.0.0.2"
GREETING_SECONDS = 30


def add_options(parser):
    option = parser.add_argument_group("3K").add_argument
    option("--brevant-port", type=int, default=0, help="the control port (default: any free one)")
    option("--brevant-video", metavar="FILE", help="play this baseline H.263, which has the size of --size")
    option("--brevant-codec", default="g729", choices=["g729", "g7221"], help="the audio codec")
    option("--brevant-audio", metavar="FILE", help="play these bare frames of that codec (default: silence)")
    option("--brevant-internet", action="store_true", help="put ten units of sound into each packet")
    option("--brevant-sequence", type=int, default=0, help="the first sequence number of each medium")
    option("--brevant-fill", type=int, default=0, metavar="BYTES", help="fill each picture up to this size")
    option("--brevant-linger", type=float, default=1, metavar="SECONDS", help="between the last of --frames and the bye")
    option("--brevant-keep", metavar="FILE", help="gets the newest video stream as it is sent")


class MediaPort:
    """One medium's port, open for UDP and TCP. Packets go to where the last greeting came from."""

    def __init__(self, camera, name, resources):
        self._camera, self._name, self._resources = camera, name, resources
        self._target = self._peer = self._stream = None
        while True:
            self._listener = resources.enter_context(socket.create_server((LOOPBACK, 0)))
            self._udp = resources.enter_context(socket.socket(type=socket.SOCK_DGRAM))
            self.number = self._listener.getsockname()[1]
            with contextlib.suppress(OSError):
                self._udp.bind((LOOPBACK, self.number))
                break
        self._listener.settimeout(GREETING_SECONDS)
        self._udp.settimeout(GREETING_SECONDS)

    def await_greeting(self, over_tcp, expected, control, hear):
        """Meanwhile the client may give up on the session: hear() reads what comes on the control connection, and
        raises when the client has said bye or closed it."""
        waiting = self._listener if over_tcp else self._udp
        deadline = time.monotonic() + GREETING_SECONDS
        while True:
            ready = select.select([waiting, control], [], [], max(0, deadline - time.monotonic()))[0]
            if waiting in ready:
                break
            if not ready:
                raise TimeoutError("no greeting")
            hear()
        if over_tcp:
            peer = self._resources.enter_context(self._listener.accept()[0])
            peer.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            greeting = read_exactly(peer, MESSAGE_SIZE)
            self._stream = self._camera.faults.stream(peer, self._name)
            self._peer = peer
        else:
            greeting, self._target = self._udp.recvfrom(2048)
        self._camera.log(f"BREVANT {greeting.hex(' ')} {'tcp' if over_tcp else 'udp'} {self._name}")
        if greeting != expected:
            raise ConnectionError("wrong greeting")

    def send(self, packets, noisy=False):
        """Sends the packets of one frame."""
        if self._stream:
            try:
                self._stream.send_frame(b"".join(struct.pack(">H", len(each) + 2) + each for each in packets))
            except ConnectionError:
                self._peer.close()
                raise
            return
        for packet in packets:
            if noisy:
                with socket.socket(type=socket.SOCK_DGRAM) as stranger:
                    stranger.bind((STRANGER, 0))
                    stranger.sendto(packet[:8] + b"not from the camera", self._target)
            for datagram in (packet[:7], b"", packet, packet) if noisy else (packet,):
                self._udp.sendto(datagram, self._target)


class Session:
    _numbers = itertools.count(0x04030201)

    def __init__(self, camera, peer, pictures):
        self._camera, self._options, self._peer, self._pictures = camera, camera.options, peer, pictures
        self._control = camera.faults.stream(peer, "control")
        self._number = next(self._numbers)
        self._over = threading.Event()

    def run(self):
        with contextlib.ExitStack() as resources:
            resources.callback(self._over.set)
            audio, video = (MediaPort(self._camera, name, resources) for name in ("audio", "video"))
            request = self._read()
            if request[0] == CONNECT and self._accept(audio, video) and request[5:6] != b"R":
                self._negotiate(audio, video, over_tcp=request[5:6] == b"Q")
            while (kind := self._read()[0]) != BYE:
                if kind == START_MEDIA:
                    self._camera.spawn(self._play_audio, audio)
                    self._camera.spawn(self._play_video, video)

    def _read(self):
        message = read_exactly(self._peer, MESSAGE_SIZE)
        self._camera.log(f"BREVANT {message.hex(' ')}")
        return message

    def _hear_while_greeted(self):
        if self._read()[0] == BYE:
            raise ConnectionError("bye before the greetings")

    def _message(self, kind, fields=b""):
        return (struct.pack("<BI", kind, self._number) + fields).ljust(MESSAGE_SIZE, b"\x00")

    def _accept(self, audio, video):
        """True when greetings are to follow."""
        fault = self._camera.faults.take("accept")
        if fault == "silent":
            wait_for_close(self._peer)
        if fault in ("silent", "close"):
            raise ConnectionError("not accepted")
        flags = H263 | {"full": FULL, "http": HTTP_INSTEAD}.get(fault, 0)
        flags |= G7221 if self._options.brevant_codec == "g7221" else 0
        flags |= INTERNET if self._options.brevant_internet else 0
        fields = struct.pack("<HHB", audio.number, video.number, flags)
        self._control.send(self._message(0 if fault == "refuse" else ACCEPTED, fields))
        return fault is None

    def _negotiate(self, audio, video, over_tcp, fault=None):
        for port, channel in ((audio, b"\x01"), (video, b"\x02")):
            port.await_greeting(over_tcp, self._message(GREETING, channel), self._peer, self._hear_while_greeted)
        fault = fault or self._camera.faults.take("media")
        if fault == "tcp" and over_tcp:
            fault = None
        if fault != "silent":
            replies = {None: MEDIA_ACCEPTED, "tcp": USE_TCP, "again": USE_TCP, "http": USE_HTTP}
            self._control.send(self._message(replies.get(fault, 99)))
        if fault in ("tcp", "again"):
            self._negotiate(audio, video, over_tcp=True, fault=fault if fault == "again" else None)

    def _play_audio(self, port):
        units = brevant_media.audio_units(self._options)
        for packet in brevant_media.Packetizer(self._options).sound(units, 10 if self._options.brevant_internet else 1):
            port.send([packet])

    def _play_video(self, port):
        packetizer = brevant_media.Packetizer(self._options)
        noisy = self._camera.faults.take("noise") is not None
        for picture in brevant_media.video(self._options, self._pictures):
            port.send(packetizer.picture(picture), noisy)
        port.send(packetizer.picture(brevant_media.END_CODE))
        # The bye must not overtake the last picture.
        if not self._over.wait(self._options.brevant_linger):
            self._control.send(self._message(BYE))


def install(camera):
    options = camera.options
    if options.family != "3k":
        return
    pictures = brevant_media.baseline_pictures(options)
    control_port = camera.listen(options.brevant_port, lambda peer: Session(camera, peer, pictures).run())

    @camera.page("/main.html")
    def _main(request):
        size_name = brevant_media.SIZES[brevant_media.size_of(options)][0]
        port = camera.faults.take("port") or control_port
        values = {"VSize": size_name, "RemoteID": PAGE_SESSION, "RemotePort": port, "Language": "EN"}
        lines = (rf'document.write("<PARAM NAME=\"{key}\" VALUE=\"{value}\">");' for key, value in values.items())
        request.answer("<script>\r\n" + "\r\n".join(lines) + "\r\n</script>\r\n", content_type="text/html")

    @camera.page("/cgi-bin/video.vam", "/cgi-bin/video.263")
    def _stream(request):
        stream = camera.faults.stream(request.socket, request.path)
        # The first picture leaves in one piece with the header.
        before = answer_header(headers={"Content-Type": "application/octet-stream"})
        for picture in brevant_media.video(options, pictures):
            stream.send_frame(picture, before)
            before = b""
        stream.send(before + brevant_media.END_CODE)
