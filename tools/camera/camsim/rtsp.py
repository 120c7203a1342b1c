"""The 7K family's own RTSP server (--serve-rtsp): two live streams whose RTP extensions carry time, motion and text.

It speaks UDP, TCP and the tunnel on the HTTP port. Whatever is standard is better tested against a real server, but
some rules of strict cameras are here: with --rtsp-timeout it ends a session that no request has named for that long,
whatever RTCP says, and answers a later request for it, such as a PLAY that comes too late, with 454; --rtsp-refuse answers a SETUP over a transport with 461, and --rtsp-no-tunnel has no tunnel.
With --rtsp-asks it asks the client in turn with GET_PARAMETER and OPTIONS whether it is still there, and ends the
session when a question has no answer of 200 with its CSeq and Session by the time of the next.
"""

import base64
import itertools
import re
import secrets
import socket
import struct
import threading
import time

from . import media
from .core import LOOPBACK
from .rtsp_styles import STYLES, described
from .web import answer_header

PLANE = b"\0\0\1\xb6"
PROFILE = 0x3897
HEADER_RECORD, TEXT_RECORD = 1, 2
VIDEO_RATE, AUDIO_RATE, SAMPLES_PER_UNIT = 90000, 16000, 1024
SECOND_STREAM_SIZE = "176x144"
MOTION_WINDOW = (16, 16, 96, 64)


def add_options(parser):
    parser.add_argument("--serve-rtsp", action="store_true", help="7k: play MPEG-4 and AAC on --rtsp-port")
    parser.add_argument("--rtsp-no-audio", action="store_true", help="7k: offer video alone")
    parser.add_argument("--rtsp-style", choices=sorted(STYLES), help="7k: write the answers as some cameras do")
    parser.add_argument("--rtsp-no-video", action="store_true", help="7k: offer sound alone")
    parser.add_argument("--rtsp-timeout", type=float, metavar="SECONDS",
                        help="7k: end a session that no request names for this long, and say so in its Session")
    parser.add_argument("--rtsp-timeout-unsaid", action="store_true",
                        help="7k: leave the --rtsp-timeout out of the Session, as RFC 2326's 60 s default")
    parser.add_argument("--rtsp-refuse", action="append", choices=["tcp", "udp"], default=[],
                        help="7k: answer a SETUP over this transport with 461; may be repeated")
    parser.add_argument("--rtsp-no-tunnel", action="store_true", help="7k: answer the HTTP tunnel with 404")
    parser.add_argument("--rtsp-asks", type=float, metavar="SECONDS",
                        help="7k: while playing, ask the client this often, and end a session that does not answer")
    parser.add_argument("--rtsp-lose-sessions", action="store_true",
                        help="7k: forget each session once it is set up, as if its time-out had run out at once")
    parser.add_argument("--rtsp-server-ports", action="store_true",
                        help="7k: send UDP from a port pair named in the SETUP answer, with a decimal session, "
                             "towards which a client opens its NAT router")
    parser.add_argument("--rtsp-packet-size", type=int, default=1300, metavar="BYTES",
                        help="7k: the most payload of one RTP packet, as a link with jumbo frames carries")
    parser.add_argument("--rtsp-layer-size", metavar="WxH",
                        help="7k: write this size into the MPEG-4 configuration, in the low 13 bits of each field as "
                             "an encoder does, whatever size the pictures have")
    parser.add_argument("--rtsp-key-interval", type=int, default=10, metavar="PICTURES",
                        help="7k: a key frame every so many pictures")
    parser.add_argument("--rtsp-joins-at", type=int, default=0, metavar="PICTURE",
                        help="7k: begin each session's pictures with this one of the clip, as a live camera's encoder "
                             "runs on between the sessions that join it")


def _pictures(options, size, layer_size=None):
    stream = media.encode_video(options, "-c:v", "mpeg4", "-g", options.rtsp_key_interval, "-sc_threshold", 1000000000,
                                "-q:v", 4, "-f", "m4v", size=size)
    if layer_size:
        stream = re.sub(rb"(?s)\0\0\x01[\x20-\x2f].*?(?=\0\0\x01)", lambda layer: _sized_layer(layer[0], layer_size),
                        stream)
    return re.findall(rb"(?s).*?\0\0\x01\xb6.*?(?=\0\0\x01|\Z)", stream)


def _sized_layer(layer, size):
    """A video object layer header (ISO/IEC 14496-2, 6.2.3) whose width and height fields say `size`."""
    bits = "".join(f"{byte:08b}" for byte in layer[4:])
    at = 0

    def read(count):
        nonlocal at
        at += count
        return int(bits[at - count:at], 2)

    read(9)  # random_accessible_vol, video_object_type_indication
    verid = read(7) >> 3 if read(1) else 1  # is_object_layer_identifier: verid, priority
    if read(4) == 0xF:  # aspect_ratio_info: extended
        read(16)
    if read(1) and read(4) & 1:  # vol_control_parameters: chroma_format, low_delay, vbv_parameters
        read(79)
    shape = read(2)
    if shape == 3 and verid != 1:
        read(4)
    resolution = read(18) >> 1 & 0xFFFF  # marker, vop_time_increment_resolution, marker
    if read(1):  # fixed_vop_rate
        read(max(1, (resolution - 1).bit_length()))
    assert shape == 0, "only a rectangular layer has a size"
    width, height = (int(number) % 8192 for number in size.split("x"))
    bits = f"{bits[:at + 1]}{width:013b}1{height:013b}{bits[at + 28:]}"
    return layer[:4] + int(bits, 2).to_bytes(len(layer) - 4, "big")


def _access_units():
    adts = media.ffmpeg("-f", "lavfi", "-i", f"sine=440:r={AUDIO_RATE}:d=3.2", "-c:a", "aac", "-f", "adts")
    units = []
    while adts:
        size = int.from_bytes(adts[3:6], "big") >> 5 & 0x1FFF
        units.append(adts[7:size])
        adts = adts[size:]
    return units


def _media_header(options, tag, frame_type, words, size, when):
    """A DataPacket header in local time, with valid inputs and outputs."""
    flags = (options.outputs & 3) << 6 | 0x30 | options.outputs & 0xC
    fields = (frame_type << 4 | options.inputs & 0xF, 0, flags, 0, int(when), int(when % 1 * 1000), len(words) // 4)
    return struct.pack(">I4sBBBHIHB", 16 + len(words) + size, tag, *fields) + words


def _motion_words(options):
    bits = "0"
    if options.motion is not None:
        bits = f"11{options.motion * 100 // 15:07b}" + "".join(f"{value:010b}" for value in MOTION_WINDOW)
    bits += f"00{options.no_signal:b}"
    size = -(-len(bits) // 32) * 4
    return int(bits.ljust(8 * size, "0"), 2).to_bytes(size, "big")


def _extension(header, text):
    """The header comes last, so that the payload follows it; zeros in front make whole words."""
    records = [(TEXT_RECORD, text.encode()[:65])] if text else []
    body = b"".join(bytes([tag, len(value)]) + value for tag, value in records + [(HEADER_RECORD, header)])
    body = bytes(-len(body) % 4) + body
    return struct.pack(">HH", PROFILE, len(body) // 4) + body


class _Track:
    def __init__(self, payload_type, send, payload_size):
        self._payload_type, self._send, self._payload_size = payload_type, send, payload_size
        self._sequence = itertools.count(secrets.randbits(16))
        self._ssrc = secrets.randbits(32)

    def send(self, timestamp, extension, payload):
        size = self._payload_size
        for at in range(0, len(payload), size):
            marker = at + size >= len(payload)
            fields = (marker << 7 | self._payload_type, next(self._sequence) & 0xFFFF, timestamp % 2**32, self._ssrc)
            self._send(struct.pack(">BBHII", 0x90 if extension else 0x80, *fields) + extension + payload[at:][:size])
            extension = b""


def _same_url(one, other):
    """A slash at the end makes no difference, as to most servers."""
    return one.rstrip("/") == other.rstrip("/")


class _Session:
    """One connection, or the two halves of a tunnel."""

    def __init__(self, camera, streams, units, peer):
        self._camera, self._options = camera, camera.options
        self._streams, self._units, self._peer = streams, units, peer
        self._style = STYLES[camera.options.rtsp_style] if camera.options.rtsp_style else STYLES["plain"]
        self._id = str(secrets.randbits(31)) if camera.options.rtsp_server_ports else self._style.session()
        self._sockets = []  # the server's own port pairs
        self._nonce = secrets.token_hex(12)
        self._lock = threading.Lock()
        self._tracks = {}
        self._playing = threading.Event()
        self._started = False
        self._unread = b""
        self._described = None  # the URL of the stream that was described
        self._pictures = None
        self._named_at = None  # when a request last named the session
        self._asked = None  # the CSeq of our last question to the client, until it is answered
        self.ended = threading.Event()
        self.tunnelled = False

    def _send(self, data):
        with self._lock:
            self._peer.sendall(data)

    def feed(self, data):
        self._unread += data
        while True:
            if self._unread.startswith(b"$"):
                size = 4 + int.from_bytes(self._unread[2:4], "big")
                if len(self._unread) < size:
                    return
                self._unread = self._unread[size:]
            elif b"\r\n\r\n" in self._unread:
                request, _, self._unread = self._unread.partition(b"\r\n\r\n")
                if request.startswith(b"RTSP/"):
                    self._take_reply(request.decode("latin-1"))
                else:
                    self._answer(request.decode("latin-1"))
            else:
                return

    def _answer(self, request):
        method, url = request.split(" ")[:2]
        # A SETUP's transport tells a stream that rolled to another one from a second connection.
        transport = re.search(r"(?im)^Transport: *(.*)$", request) if method == "SETUP" else None
        through = " in the tunnel" if self.tunnelled else ""
        self._camera.log(f"RTSP {method} {url}" + (f" ({transport[1].strip()}){through}" if transport else ""))
        named = re.search(r"(?im)^Session: *([^;\r\n]*)", request)
        named = named and named[1].strip() == self._id
        expired = named and self._expired()
        if named:
            self._named_at = time.monotonic()
        pictures = self._pictures if self._expects(method, url, request) else None
        if method == "DESCRIBE" or (method == "OPTIONS" and not self._described):
            pictures = self._streams.get("/" + url.split("/", 3)[-1]) or (url == "*" and self._streams["/live.sdp"])
        if method == "DESCRIBE" and pictures:
            self._described, self._pictures = url, pictures
        style, body = self._style, ""
        fields, status = {"CSeq": re.search(r"CSeq: (\d+)", request)[1]}, "200" + style.reason
        challenge = style.refuses(method, request, self._nonce) if pictures else None
        if not pictures:
            status = "404 Not Found"
        elif expired:
            status = "454 Session Not Found"
        elif challenge:
            fields["WWW-Authenticate"], status = challenge, "401 Unauthorized"
            if not style.cseq_on_refusal:
                del fields["CSeq"]
            if re.search(r"(?im)^Authorization *:", request):
                self._camera.log("LOGIN REFUSED")
        elif method == "DESCRIBE":
            body = self._description(pictures, url)
            if style.content_base:
                fields["Content-Base"] = style.content_base(url)
            if style.content_type:
                fields["Content-Type"] = "application/sdp"
            if style.session_on_describe:
                fields["Session"] = self._id
            fields["Content-Length"] = len(body)
        elif method == "SETUP" and ("udp" if "client_port" in request else "tcp") in self._options.rtsp_refuse:
            status = "461 Unsupported Transport"
        elif method == "SETUP":
            fields.update({"Session": self._id + self._timeout_suffix(),
                           "Transport": self._set_up(self._track_of(url), request)})
            self._named_at = time.monotonic()
        elif method == "OPTIONS":
            fields["Public"] = "OPTIONS, DESCRIBE, SETUP, PLAY, PAUSE, TEARDOWN, GET_PARAMETER"
        elif method == "PLAY" and style.rtp_info:
            fields["RTP-Info"] = style.rtp_info(url, sorted(self._tracks))
        after = style.after_body if body else ""
        self._send(f"RTSP/1.0 {status}\r\n{style.fields(fields)}\r\n{body}{after}".encode())
        if challenge or expired:
            return

        if pictures and method == "PLAY" and self._tracks:
            self._play(pictures)
        elif method == "PAUSE":
            self._playing.clear()
        elif method == "TEARDOWN":
            self.ended.set()

    def _take_reply(self, reply):
        """The client's answer to a question of ours: it must be 200, with the question's CSeq and our Session."""
        sequence = re.search(r"(?im)^CSeq: *(\d+)", reply)
        session = re.search(r"(?im)^Session: *([^;\r\n]*)", reply)
        fine = (reply.startswith("RTSP/1.0 200 ") and sequence and int(sequence[1]) == self._asked and session
                and session[1].strip() == self._id)
        self._camera.log("RTSP ANSWERED" if fine else f"RTSP WRONG ANSWER {reply.splitlines()[0]}")
        if fine:
            self._asked = None

    def _ask(self):
        """A strict camera's rule: a client that does not answer has gone."""
        for sequence in itertools.count(1000):
            if self.ended.wait(self._options.rtsp_asks):
                return
            if self._asked is not None:
                self._end("RTSP QUESTION UNANSWERED")
                return
            method, url = ("GET_PARAMETER", self._described) if sequence % 2 == 0 else ("OPTIONS", "*")
            self._asked = sequence
            self._send(f"{method} {url} RTSP/1.0\r\nCSeq: {sequence}\r\nSession: {self._id}\r\n\r\n".encode())

    def _track_of(self, url):
        """The number of the described track with that URL, or None."""
        controls = self._style.controls(self._described)[:2 if self._units else 1]
        for number, control in enumerate(controls, 1):
            if _same_url(self._style.resolve(self._described, control), url):
                return number
        return None

    def _expects(self, method, url, request):
        """Whether a request other than DESCRIBE names what it must name."""
        if method == "DESCRIBE" or not self._described:
            return False
        if method == "SETUP":
            return self._track_of(url) is not None
        if method == "OPTIONS" and not re.search(r"(?im)^Session\s*:", request):
            return True
        return _same_url(url, self._style.aggregate(self._described))

    def _timeout_suffix(self):
        timeout = self._options.rtsp_timeout
        if not timeout or self._options.rtsp_timeout_unsaid:
            return self._style.session_suffix
        return f";timeout={timeout:g}"

    def _expired(self):
        """A strict camera's rule: only a request that names the session keeps it, from its SETUP on."""
        timeout = self._options.rtsp_timeout
        if self._named_at is None or not (timeout or self._options.rtsp_lose_sessions):
            return False
        if not self._options.rtsp_lose_sessions and time.monotonic() - self._named_at <= timeout:
            return False
        self._camera.log("RTSP session timed out")
        return True

    def _watch_timeout(self):
        while not self.ended.wait(0.1):
            if self._expired():
                self._end("RTSP session ended")

    def _end(self, why):
        """Ends the session as a strict camera does, without a word to the client."""
        self._camera.log(why)
        self.ended.set()
        try:
            self._peer.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass

    def _description(self, pictures, url):
        config = re.match(rb"(?s)(.*?)\0\0\x01[\xb3\xb6]", pictures[0])[1]
        if self._style.description:
            return described(self._style.description, config.hex().upper(), not self._options.rtsp_no_video,
                             bool(self._units))
        controls = self._style.controls(url)
        # As many cameras do, the origin's session id is the time of the description, so no two are the same.
        lines = ["v=0", f"o=- {time.time_ns()} 1 IN IP4 {LOOPBACK}", "s=Simulated camera", "c=IN IP4 0.0.0.0", "t=0 0"]
        if self._style.session_control:
            lines.append(f"a=control:{self._style.session_control(url)}")
        video = ["m=video 0 RTP/AVP 96", f"a=rtpmap:96 MP4V-ES/{VIDEO_RATE}", f"a=control:{controls[0]}"]
        video += [f"a=fmtp:96 profile-level-id=3;config={config.hex().upper()}"]
        if self._options.rtsp_no_video:
            video = []
        audio = []
        if self._units:
            audio = ["m=audio 0 RTP/AVP 97", f"a=rtpmap:97 mpeg4-generic/{AUDIO_RATE}/1", f"a=control:{controls[1]}"]
            audio += ["a=fmtp:97 streamtype=5;mode=AAC-hbr;config=1408;SizeLength=13;IndexLength=3;IndexDeltaLength=3"]
        return "\r\n".join(lines + video + audio) + "\r\n"

    def _set_up(self, track, request):
        if port := re.search(r"client_port=(\d+)", request):
            udp = self._server_pair() if self._options.rtsp_server_ports else socket.socket(type=socket.SOCK_DGRAM)
            udp.connect((LOOPBACK, int(port[1])))
            self._tracks[track] = _Track(95 + track, udp.send, self._options.rtsp_packet_size)
            transport = self._style.udp.format(port[1], int(port[1]) + 1)
            if self._options.rtsp_server_ports:
                transport += f";server_port={udp.getsockname()[1]}-{udp.getsockname()[1] + 1}"
            return transport
        channel = 2 * track - 2
        lead = bytes([ord("$"), channel])
        self._tracks[track] = _Track(95 + track, lambda data: self._send(lead + struct.pack(">H", len(data)) + data),
                                     self._options.rtsp_packet_size)
        return self._style.tcp.format(channel, channel + 1)

    def _server_pair(self):
        """An RTP socket on an even port, with its RTCP neighbour held open; what arrives on them is not read."""
        while True:
            rtp, rtcp = socket.socket(type=socket.SOCK_DGRAM), socket.socket(type=socket.SOCK_DGRAM)
            rtp.bind((LOOPBACK, 0))
            port = rtp.getsockname()[1]
            try:
                if port % 2 == 0:
                    rtcp.bind((LOOPBACK, port + 1))
                    self._sockets += [rtp, rtcp]
                    return rtp
            except OSError:
                pass
            rtp.close()
            rtcp.close()

    def _play(self, pictures):
        self._playing.set()
        if self._started:
            return
        self._started = True
        if self._options.rtsp_timeout:
            self._camera.spawn(self._watch_timeout)
        if self._options.rtsp_asks:
            self._camera.spawn(self._ask)
        start = self._options.stamp_time or time.time() + time.localtime().tm_gmtoff
        if 1 in self._tracks:
            self._camera.spawn(self._send_video, pictures, start)
        if 2 in self._tracks:
            self._camera.spawn(self._send_audio, start)

    def _live(self, items, rate, count=None):
        """Yields each item with its time in seconds; what falls into a pause is passed over, and a stall is a gap."""
        began, gaps = time.monotonic(), 0
        for number, item in enumerate(media.paced(items, rate, count)):
            if self.ended.is_set():
                return
            if rate:
                gaps = max(gaps, time.monotonic() - began - number / rate - media.LONGEST_BURST)
            if self._playing.is_set():
                yield number / (rate or 25) + gaps, item

    def _send_video(self, pictures, start):
        options = self._options
        # --fault noisy-pictures[=N][,times=M]: every picture of the session after the first N is noise behind intact
        # headers, as a stream whose configuration or first frames were damaged on the way decodes to nothing.
        intact = self._camera.faults.take("noisy-pictures")
        intact = None if intact is None else int(intact or 0)
        joined = options.rtsp_joins_at % len(pictures)
        pictures = pictures[joined:] + pictures[:joined]
        for number, (seconds, picture) in enumerate(self._live(pictures, options.fps, options.frames)):
            frame_type = picture[picture.index(PLANE) + len(PLANE)] >> 6
            header = _media_header(options, b"mp4v", frame_type, _motion_words(options), len(picture), start + seconds)
            if intact is not None and number >= intact:
                picture = secrets.token_bytes(len(picture))
            self._tracks[1].send(round(seconds * VIDEO_RATE), _extension(header, options.text), picture)

    def _send_audio(self, start):
        for seconds, unit in self._live(self._units, AUDIO_RATE / SAMPLES_PER_UNIT):
            words = struct.pack(">BBHI", 0x40, 1, len(unit), AUDIO_RATE << 8 | 1)
            header = _media_header(self._options, b"aac ", 0, words, len(unit), start + seconds)
            payload = struct.pack(">HH", 16, len(unit) << 3) + unit
            self._tracks[2].send(round(seconds * AUDIO_RATE), _extension(header, None), payload)


def install(camera):
    options = camera.options
    if options.family != "7k" or not options.serve_rtsp:
        return
    camera.params["videoin_c0_s1_codectype"] = "mpeg4"
    streams = {"/live.sdp": _pictures(options, options.size, options.rtsp_layer_size),
               "/live2.sdp": _pictures(options, SECOND_STREAM_SIZE)}
    units = [] if options.rtsp_no_audio else _access_units()
    tunnels = {}

    def run(session, peer):
        try:
            while data := peer.recv(4096):
                session.feed(data)
        finally:
            session.ended.set()

    camera.listen(options.rtsp_port, lambda peer: run(_Session(camera, streams, units, peer), peer))

    @camera.page(*streams)
    def _tunnel(request):
        cookie = request.headers.get("x-sessioncookie")
        if not cookie or options.rtsp_no_tunnel:
            request.answer("No multicast here\r\n", status=404)
        elif request.method == "GET":
            tunnels[cookie] = _Session(camera, streams, units, request.socket)
            tunnels[cookie].tunnelled = True
            request.socket.sendall(answer_header(200, {"Content-Type": "application/x-rtsp-tunnelled"}))
            run(tunnels[cookie], request.socket)
        else:
            session, encoded = tunnels.pop(cookie), request.socket.makefile("rb")
            while len(group := encoded.read(4)) == 4:
                session.feed(base64.b64decode(group))
