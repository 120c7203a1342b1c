"""JPEG pictures over HTTP: the server-push stream and single pictures."""

import itertools
import pathlib
import re
import struct
import time

from . import media
from .web import answer_header

BOUNDARY = "nextpicture"
# Framings of the stream as some cameras write them (--mjpeg-style, and --no-length), served from their fixtures.
FIXTURES = pathlib.Path(__file__).resolve().parents[3] / "tests" / "fixtures" / "cameras"
MJPEG_STYLES = ("quoted-boundary",)
SOI, EOI = b"\xff\xd8", b"\xff\xd9"
STREAM_PATHS = ("/cgi-bin/video.jpg", "/cgi-bin/videoall.jpg", "/video.mjpg", "/video2.mjpg")
PICTURE_PATHS = ("/cgi-bin/viewer/video.jpg", "/snapshot.jpg")


def add_options(parser):
    parser.add_argument("--jpeg", action="append", default=[], metavar="FILE", help="play these pictures")
    parser.add_argument("--no-length", action="store_true", help="send parts without Content-Length")
    parser.add_argument("--mjpeg-style", choices=MJPEG_STYLES, help="frame the stream as some cameras do")
    parser.add_argument("--stamp", action="store_true", help="give each picture the maker's time stamp")
    parser.add_argument("--stamp-time", type=int, help="seconds since 1970 in the stamp (default: local time)")
    parser.add_argument("--inputs", type=int, default=0, help="digital inputs that the media reports")
    parser.add_argument("--outputs", type=int, default=0, help="digital outputs that the media reports")
    parser.add_argument("--motion", type=int, metavar="LEVEL", help="report motion of this level index, 0 to 15")
    parser.add_argument("--no-signal", action="store_true", help="report a lost video signal")
    parser.add_argument("--text", help="the server text that the media carries")


def _segment(marker, payload):
    return struct.pack(">BBH", 0xFF, marker, len(payload) + 2) + payload


def _stamp(options):
    now = time.localtime() if options.stamp_time is None else time.gmtime(options.stamp_time)
    # The frame period is counted in units of 15 ms.
    period = min(1023, round(1000 / 15 / (options.fps or 25)))
    fields = [
        (12, now.tm_year), (4, now.tm_mon), (5, now.tm_mday), (5, now.tm_hour), (6, now.tm_min), (6, now.tm_sec),
        (10, period), (4, 0), (2, options.inputs), (1, not options.no_signal), (1, options.motion is not None),
        (2, options.outputs), (2, options.inputs >> 2), (4, options.motion or 0),
    ]  # fmt: skip
    bits = 0
    for width, value in fields:
        bits = bits << width | value & (1 << width) - 1
    return _segment(0xE0, bits.to_bytes(8, "big"))


def _decorate(options, picture):
    extra = _stamp(options) if options.stamp else b""
    if options.text:
        text = options.text.encode("utf-8")
        extra += _segment(0xE2, bytes([2, len(text)]) + text)
    return SOI + extra + picture[len(SOI) :] if extra else picture


def _pictures(options):
    if options.jpeg:
        return [pathlib.Path(name).read_bytes() for name in options.jpeg]
    clip = media.encode_video(options, "-pix_fmt", "yuvj420p", "-q:v", 4, "-f", "mjpeg")
    return [SOI + body + EOI for body in clip[len(SOI) : -len(EOI)].split(EOI + SOI)]


def _framing(options):
    """The answer's header and the header of a part, where a picture's length stands for "{length}"."""
    style = options.mjpeg_style or ("no-length" if options.no_length else None)
    if style:
        captured = (FIXTURES / f"{style}.mjpeg").read_bytes().decode("latin-1")
        header, _, part = captured.partition("\r\n\r\n")
        part = part[: part.index(SOI.decode("latin-1"))]
        return (header + "\r\n\r\n").encode("latin-1"), re.sub(r"(?i)(content-length: *)\d+", r"\1{length}", part)
    header = answer_header(headers={"Content-Type": f"multipart/x-mixed-replace; boundary={BOUNDARY}"})
    return header, f"--{BOUNDARY}\r\nContent-Type: image/jpeg\r\nContent-Length: {{length}}\r\n\r\n"


def install(camera):
    options = camera.options
    clip = []

    def pictures():
        if not clip:
            clip[:] = _pictures(options)
        return clip

    if options.family == "2k":
        pictures()

    @camera.page(*(STREAM_PATHS if options.family in ("2k", "7k") else ()))
    def _stream(request):
        stream = camera.faults.stream(request.socket, request.path)
        header, part_header = _framing(options)
        stream.send(header)
        for picture in media.paced(pictures(), options.fps, options.frames):
            picture = _decorate(options, picture)
            stream.send_frame(picture, part_header.replace("{length}", str(len(picture))).encode("ascii"), b"\r\n")

    turns = itertools.count()

    @camera.page(*PICTURE_PATHS, *(STREAM_PATHS[:1] if options.family in ("3k", "456k") else ()))
    def _picture(request):
        picture = pictures()[next(turns) % len(clip)]
        request.answer(_decorate(options, picture), content_type="image/jpeg")
