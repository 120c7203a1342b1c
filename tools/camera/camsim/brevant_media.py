"""The 3K family's media: H.263 pictures under the maker's own header, units of speech, and their packets."""

import itertools
import pathlib
import re
import struct
import time

from . import media

START_CODE = re.compile(b"\x00\x00[\x80-\x83]")
END_CODE = b"\x00\x00\xfc"
STANDARD_HEADER_BITS = 50
MAX_PAYLOAD = 1452
UNIT_SECONDS = 0.02

# The sizes that both baseline H.263 and these cameras have: the page's name, the source format, the extended size.
SIZES = {"176x144": ("QCIF", 2, 7), "352x288": ("CIF", 3, 7), "704x576": ("CIF2", 7, 2)}


def size_of(options):
    return options.size if options.size in SIZES else "352x288"


def wall_clock(options):
    """The broken-down time, and the hundredths of its second."""
    now = time.time()
    return (time.localtime(now) if options.stamp_time is None else time.gmtime(options.stamp_time)), int(now % 1 * 100)


def baseline_pictures(options):
    if options.brevant_video:
        clip = pathlib.Path(options.brevant_video).read_bytes()
    else:
        clip = media.encode_video(options, "-c:v", "h263", "-q:v", 4, "-f", "h263", size=size_of(options))
    starts = [found.start() for found in START_CODE.finditer(clip)]
    return [clip[start:end] for start, end in zip(starts, starts[1:] + [None])]


def with_own_header(options, picture, reference):
    """Replaces a picture's standard header. Unused bits are ones, so that no start code appears."""
    standard = int.from_bytes(picture[:7], "big") >> 56 - STANDARD_HEADER_BITS
    predicted, quantiser = standard >> 11 & 1, standard >> 2 & 31
    _, source_format, extended_size = SIZES[size_of(options)]
    now, _ = wall_clock(options)
    moving = options.motion is not None
    window = [(7, options.motion + 2), (9, 11), (9, 21), (9, 61), (9, 41)] if moving else [(7, 1)]
    body_bits = 8 * len(picture) - STANDARD_HEADER_BITS
    fields = [
        (22, 0x20),
        (12, now.tm_year), (4, now.tm_mon), (5, now.tm_mday), (5, now.tm_hour),
        (6, now.tm_min + 1), (6, now.tm_sec + 1),
        (8, reference), (3, -1), (1, options.outputs), (1, moving), (2, 0), (1, options.inputs),
        (5, -1), (3, source_format), (1, predicted), (4, -1), (5, quantiser), (2, -1),
        *((8, byte) for byte in (options.text or "").encode("utf-8")[:16]), (8, 0), (1, 1),
        *window, (7, 1), (7, 1),
        (7, -1), (11, -1), (1, options.no_signal), (3, extended_size), (21, -1),
        (body_bits, int.from_bytes(picture, "big")),
    ]  # fmt: skip
    bits = 0
    for width, value in fields:
        bits = bits << width | value & (1 << width) - 1
    length = sum(width for width, _ in fields)
    return (bits << -length % 8).to_bytes((length + 7) // 8, "big").ljust(options.brevant_fill, b"\xff")


def video(options, pictures):
    """Yields the stream picture by picture and on time, and keeps what it has yielded."""
    step = max(1, round(30 / (options.fps or 30)))
    for number, picture in enumerate(media.paced(pictures, options.fps, options.frames)):
        picture = with_own_header(options, picture, number * step)
        if options.brevant_keep:
            with open(options.brevant_keep, "ab" if number else "wb") as file:
                file.write(picture)
        yield picture


def audio_units(options):
    """Units of 20 ms: one G.722.1 frame, or two G.729 frames behind their type bytes."""
    sound = pathlib.Path(options.brevant_audio).read_bytes() if options.brevant_audio else b""
    if options.brevant_codec == "g7221":
        return [sound[at : at + 60] for at in range(0, len(sound), 60)] or [bytes(60)]
    speech, not_transmitted = b"\x01", b"\x00"
    frames = [speech + sound[at : at + 10] for at in range(0, len(sound), 10)] or [not_transmitted] * 2
    return [first + second for first, second in zip(frames[::2], frames[1::2])]


class Packetizer:
    """Numbers and stamps the packets of one medium."""

    def __init__(self, options):
        self._options = options
        self._sequence = options.brevant_sequence

    def packet(self, payload, marker=True, units=1):
        now, hundredths = wall_clock(self._options)
        date = now.tm_year << 20 | now.tm_mon << 16 | now.tm_mday << 11 | now.tm_hour << 6 | now.tm_min
        header = struct.pack(">BBI", marker << 7 | hundredths, now.tm_sec, date) + struct.pack("<H", self._sequence)
        self._sequence = (self._sequence + units) % 65536
        return header + payload

    def picture(self, picture):
        starts = range(0, len(picture), MAX_PAYLOAD)
        return [self.packet(picture[at : at + MAX_PAYLOAD], marker=at == starts[-1]) for at in starts]

    def sound(self, units, units_in_packet):
        """Yields packets for ever and on time."""
        units = itertools.cycle(units)
        for _ in media.paced([None], 1 / (UNIT_SECONDS * units_in_packet)):
            yield self.packet(b"".join(itertools.islice(units, units_in_packet)), units=units_in_packet)
