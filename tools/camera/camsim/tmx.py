"""The 456K family: TMX/1.0 control over one HTTP connection or a tunnel, media over UDP or HTTP, and talk.

Every control message is logged as one line, "TMX " and its lines joined by "|". Faults of its own, whose path is
"downstream" or "upstream":

  setup=STATUS, channel=STATUS, start=STATUS   the status of SETUP_SYN_ACK, MEDIA_CH_ACK, START_STREAM_ACK
  instead=NAME   answer SETUP with this message; an empty name answers nothing
  dribble        pause inside each control message, also between its length bytes
  mischief       surround the media with repeats, packets of no known type, short datagrams and a stranger's
"""

import base64
import itertools
import socket
import struct
import threading
import time

from . import media, tmx_media
from .core import LOOPBACK
from .faults import wait_for_close
from .tmx_media import AUDIO, VIDEO
from .web import answer_header, read_exactly

PATIENCE = 60
STRANGER = "127.0.0.2"


def add_options(parser):
    parser.add_argument("--tmx-tunnel", action="store_true", help="456K: ask for a tunnelled control channel")
    parser.add_argument("--tmx-codec", default="mp4v", choices=["mp4v", "jpeg"], help="456K: the video codec")
    parser.add_argument("--tmx-video", metavar="FILE", help="456K: play this bare stream of that codec")
    parser.add_argument("--tmx-audio", metavar="FILE", help="456K: play this AAC in ADTS, or a bare *.g729")
    parser.add_argument("--tmx-mode", default="Full Duplex", help="456K: the audio mode to announce")
    parser.add_argument("--tmx-no-audio", action="store_true", help="456K: send video alone, whatever is asked for")
    parser.add_argument("--tmx-sequence", type=int, default=0, help="456K: the first media sequence number")
    parser.add_argument("--tmx-talk", metavar="NAME", help="456K: keep talk in NAME.packets, its sound in NAME.g729")
    parser.add_argument("--tmx-say", action="append", default=[], help='456K: a message, "|" between its lines, to '
                        "send once the downstream runs")  # fmt: skip


class Stream:
    """One direction of a session, from its SETUP to its end."""

    def __init__(self, session, direction, sequence, number):
        self.session, self.camera = session, session.camera
        self.direction, self.sequence, self.number = direction, sequence, number
        self.clips = []
        self.udp = {}  # a socket for each kind of media
        self.clients = {}  # where the punches came from
        self.connection = None
        self.connected, self.acknowledged, self.started, self.ended = (threading.Event() for _ in range(4))

    def reply(self, name, sequence, fault=None, lines=None):
        """True when the reply was positive."""
        status = fault and self.camera.faults.take(fault, self.direction)
        if status:
            self.session.send(f"{name} TMX/1.0 {status}")
            return False
        lines = lines or [f"ChDir: {self.direction}"]
        self.session.send(f"{name} TMX/1.0 200", f"Session: {self.number}", f"CSeq: {sequence}", *lines)
        return True

    def set_up(self, headers):
        if self.direction == "upstream":
            refusal, lines = (None if "audio/g729" in headers["Submit"] else 430), ["Accept: audio/g729,"]
        else:
            refusal, lines = self._choose_media(headers)
        if refusal:
            self.session.send(f"SETUP_SYN_ACK TMX/1.0 {refusal}")
        elif self.reply("SETUP_SYN_ACK", self.sequence, "setup", lines):
            self.camera.spawn(self._await_media_path)

    def _choose_media(self, headers):
        kinds = {"avboth": (AUDIO, VIDEO), "aonly": (AUDIO,), "vonly": (VIDEO,)}[headers["ChNo"]]
        if self.camera.options.tmx_no_audio:
            kinds = (VIDEO,)
        self.clips = [self.session.server.clip(kind) for kind in kinds]
        for clip in self.clips:
            if f"/{clip.codec}" not in headers["Accept"]:
                return (430 if clip.kind == AUDIO else 431), None
        lines = ["Submit: " + "".join(f"{clip.item}," for clip in self.clips)]
        if headers["Transport"] == "UDP":
            self.udp = {kind: _udp_socket(LOOPBACK) for kind in kinds}
            ports = (f"{'aport' if kind == AUDIO else 'vport'}={s.getsockname()[1]}" for kind, s in self.udp.items())
            lines.append("Transport: " + ",".join(ports))
        self.acknowledged.set()
        return None, lines

    def _await_media_path(self):
        for kind, port in self.udp.items():
            punches = [port.recvfrom(64) for _ in range(3)]
            if any(data != struct.pack(">I", self.session.id) for data, _ in punches):
                self.session.send("MEDIA_CH_ACK TMX/1.0 422")
                return
            self.clients[kind] = punches[0][1]
        if (self.udp or self.connected.wait(PATIENCE)) and self.acknowledged.wait(PATIENCE):
            self.reply("MEDIA_CH_ACK", (self.sequence + 1) & 0xFFFF, "channel")

    def start(self, sequence):
        # Talk may follow the acknowledgement at once, before this thread runs again.
        self.started.set()
        if not self.reply("START_STREAM_ACK", sequence, "start"):
            self.started.clear()
            return
        if self.direction == "downstream":
            for message in self.camera.options.tmx_say:
                self.session.send(*message.split("|"))
            self.camera.spawn(self._play)

    def _play(self):
        mischief = self.camera.faults.take("mischief", self.direction) is not None
        if self.udp:
            output = _Datagrams(self.udp, self.clients, mischief)
        else:
            output = _ByteStream(self.camera.faults.stream(self.connection, self.direction), self.connection, mischief)
        for clip in self.clips:
            self.camera.spawn(self._play_clip, clip, output)

    def _play_clip(self, clip, output):
        options = self.camera.options
        numbers = itertools.count(options.tmx_sequence)
        for frame in media.paced(clip.frames, clip.rate, options.frames):
            if self.ended.is_set():
                return
            output.send(clip.kind, tmx_media.packets(clip.kind, numbers, clip.wrap(frame)))

    def listen_to_talk(self, connection):
        name = self.camera.options.tmx_talk
        while True:
            header = read_exactly(connection, 5)
            frame = read_exactly(connection, int.from_bytes(header[:2], "big") - 5)
            if not self.started.is_set():
                self.camera.log("TALK TOO EARLY")
            elif name:
                with open(f"{name}.packets", "ab") as packets, open(f"{name}.g729", "ab") as sound:
                    packets.write(header + frame)
                    sound.write(tmx_media.bare_g729(frame))
            self.camera.log(f"TALK PACKET {int.from_bytes(header[2:4], 'big')}")


def _udp_socket(address):
    port = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    port.bind((address, 0))
    port.settimeout(PATIENCE)
    return port


class _Datagrams:
    def __init__(self, ports, clients, mischief):
        self._ports, self._clients = ports, clients
        self._stranger = _udp_socket(STRANGER) if mischief else None

    def send(self, kind, packets):
        port, client = self._ports[kind], self._clients[kind]
        for packet in packets:
            if self._stranger:
                self._stranger.sendto(packet[:-1] + bytes([packet[-1] ^ 0xFF]), client)
                for datagram in (b"", packet[:4], packet + bytes(5000), packet):
                    port.sendto(datagram, client)
            port.sendto(packet, client)


class _ByteStream:
    def __init__(self, stream, connection, mischief):
        self._stream, self._connection, self._mischief = stream, connection, mischief
        self._lock = threading.Lock()

    def send(self, kind, packets):
        if self._mischief:
            strays = tmx_media.packet(0, 7, 0, b"none") + tmx_media.packet(3, 8, 0, b"\x01\x04text")
            packets = [packet + strays + packet for packet in packets]
        with self._lock:
            try:
                (self._stream.send_frame if kind == VIDEO else self._stream.send)(b"".join(packets))
            except ConnectionError:
                self._connection.shutdown(socket.SHUT_RDWR)
                raise


class Session:
    def __init__(self, server, answers, number):
        self.server, self.camera, self.id = server, server.camera, number
        self.streams = {}
        self._answers = answers
        self._posts = itertools.count()
        self._lock = threading.Lock()
        self._dribble = self.camera.faults.take("dribble") is not None

    def send(self, *lines):
        text = ("\r\n".join(lines) + "\r\n\r\n").encode("latin-1")
        data = struct.pack(">H", len(text)) + text
        with self._lock:
            try:
                for piece in (data[:1], data[1:9]) if self._dribble else ():
                    self._answers.sendall(piece)
                    time.sleep(0.1)
                self._answers.sendall(data[9:] if self._dribble else data)
            except OSError:
                pass  # what the client said before it left is still to be read

    def serve(self, requests, decode=bytes):
        while True:
            length = int.from_bytes(read_exactly(requests, 2), "big")
            text = decode(read_exactly(requests, length)).decode("latin-1")
            self.camera.log("TMX " + text.replace("\r\n", "|"))
            first, *lines = text.split("\r\n")
            if first.startswith("CLOSE "):
                self._answers.shutdown(socket.SHUT_RDWR)
                return
            self._handle(first.split()[0], dict(line.split(": ", 1) for line in lines if line))

    def serve_post(self, requests):
        """A client may send all its messages in one POST, or each in its own."""
        if next(self._posts) == 0:
            self.send("OPEN TMX/1.0")
        self.serve(requests, base64.b64decode)

    def end(self):
        for stream in list(self.streams.values()):
            stream.ended.set()
        self.camera.log("SESSION ENDED")

    def _handle(self, method, headers):
        direction = "upstream" if method == "SETUP_ACK" else headers.get("ChDir")
        stream = self.streams.get(direction)
        if method == "SETUP":
            self._set_up(direction, headers)
        elif method == "GET_LOCATION":
            self.send("GET_LOCATION_ACK TMX/1.0 200", f"Location: {self.camera.options.text or 'Simulated camera'}")
        elif not stream or headers.get("Session") != str(stream.number):
            return
        elif method == "SETUP_ACK":
            stream.acknowledged.set()
        elif method == "START_STREAM":
            stream.start(headers["CSeq"])
        elif method in ("STOP_STREAM", "CLOSE_STREAM"):
            stream.ended.set()
            if method == "STOP_STREAM":
                stream.reply("STOP_STREAM_ACK", headers["CSeq"])

    def _set_up(self, direction, headers):
        instead = self.camera.faults.take("instead", direction)
        if instead is None:
            self.streams[direction] = Stream(self, direction, int(headers["CSeq"]), next(self.server.numbers))
            self.streams[direction].set_up(headers)
        elif instead:
            self.send(f"{instead} TMX/1.0 200")


class Server:
    def __init__(self, camera):
        self.camera = camera
        self.numbers = itertools.count(0x01020304)
        self._sessions = {}  # by their ids as text, and by their cookies
        self._clips = {}
        self._clips_lock = threading.Lock()

    def clip(self, kind):
        with self._clips_lock:
            if kind not in self._clips:
                self._clips[kind] = tmx_media.make_clip(self.camera.options, kind)
            return self._clips[kind]

    def control(self, request):
        cookie = request.headers.get("x-sessioncookie")
        if request.method == "POST":
            if session := self._sessions.get(cookie):
                session.serve_post(request.socket)
            return
        session = Session(self, request.socket, next(self.numbers))
        self._sessions[str(session.id)] = session
        mode = self.camera.options.tmx_mode
        headers = {"SID": session.id, "Audio Mode": mode, "Privilege": 7, "Content-Language": "EN"}
        tunnel = self.camera.options.tmx_tunnel
        if tunnel:
            self._sessions[cookie] = session
            headers["Content-Type"] = "application/x-qnmr-tunnelled"
        request.socket.sendall(answer_header(headers=headers))
        try:
            (wait_for_close if tunnel else session.serve)(request.socket)
        finally:
            session.end()

    def media_connection(self, request):
        direction = "upstream" if "upstream" in request.path else "downstream"
        session = self._sessions.get(request.arguments.get("SID"))
        stream = session and session.streams.get(direction)
        if not stream:
            request.answer("No such session\r\n", status=404)
            return
        if request.method == "GET":
            request.socket.sendall(answer_header())
        stream.connection = request.socket
        stream.connected.set()
        try:
            if direction == "upstream":
                stream.listen_to_talk(request.socket)
            wait_for_close(request.socket)
        finally:
            self.camera.log(f"{direction.upper()} CLOSED")


def install(camera):
    if camera.options.family == "456k":
        server = Server(camera)
        camera.page("/cgi-bin/control.cgi")(server.control)
        camera.page("/cgi-bin/downstream.cgi", "/cgi-bin/upstream.cgi")(server.media_connection)
