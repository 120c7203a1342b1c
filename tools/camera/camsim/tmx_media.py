"""The 456K family's media: frames behind their DataPacket headers, cut into packets with a five-byte header."""

import pathlib
import re
import struct
import time

from . import media

AUDIO, VIDEO = 1, 2
MAX_PAYLOAD = 1455
AAC_RATES = (96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000)
AAC_FRAME_SAMPLES = 1024


def _data_packet(options, tag, key, words, payload):
    now = time.time()
    outputs = (options.outputs & 3) << 6 | options.outputs & 0xC
    inputs_are_valid = 0x10
    header = struct.pack(
        ">4sBBBHIHB",
        tag,
        (0 if key else 0x10) | options.inputs & 0xF,
        0,
        outputs | inputs_are_valid,
        0,
        int(now),
        int(now % 1 * 1000),
        len(words) // 4,
    )
    return struct.pack(">I", len(header) + len(words) + len(payload)) + header + words + payload


class VideoClip:
    kind = VIDEO

    def __init__(self, options):
        self._options = options
        self.codec = options.tmx_codec
        self.item = f"video/{self.codec}"
        self.rate = options.fps
        if options.tmx_video:
            clip = pathlib.Path(options.tmx_video).read_bytes()
        elif self.codec == "jpeg":
            clip = media.encode_video(options, "-pix_fmt", "yuvj420p", "-q:v", 4, "-f", "mjpeg")
        else:
            clip = media.encode_video(options, "-c:v", "mpeg4", "-q:v", 4, "-f", "m4v")
        # An MPEG-4 frame is a picture with the headers that stand before it.
        frame = rb"\xff\xd8.*?\xff\xd9" if self.codec == "jpeg" else rb".*?\0\0\x01\xb6.*?(?=\0\0\x01|\Z)"
        self.frames = re.findall(frame, clip, re.DOTALL)

    def wrap(self, frame):
        key = self.codec == "jpeg" or frame[frame.index(b"\0\0\x01\xb6") + 4] >> 6 == 0
        no_motion_windows = bytes([0x10 if self._options.no_signal else 0, 0, 0, 0])
        return _data_packet(self._options, self.codec.encode("ascii"), key, no_motion_windows, frame)


class AudioClip:
    kind = AUDIO
    codec = "aac"

    def __init__(self, options):
        self._options = options
        if options.tmx_audio:
            adts = pathlib.Path(options.tmx_audio).read_bytes()
        else:
            adts = media.ffmpeg("-f", "lavfi", "-i", "sine=440:r=16000:d=2", "-b:a", "32k", "-f", "adts")
        self._sample_rate = AAC_RATES[adts[2] >> 2 & 15]
        self._channels = (adts[2] & 1) << 2 | adts[3] >> 6
        self.item = f"audio/aac;freq={self._sample_rate};chno={self._channels}"
        self.rate = self._sample_rate / AAC_FRAME_SAMPLES
        self.frames = []
        while adts:
            length = int.from_bytes(adts[3:6], "big") >> 5 & 0x1FFF
            self.frames.append(adts[7:length])
            adts = adts[length:]

    def wrap(self, frame):
        equal_sizes_and_rate = 0xC0
        words = struct.pack(">BBHI", equal_sizes_and_rate, 1, len(frame), self._sample_rate << 8 | self._channels)
        return _data_packet(self._options, b"aac ", True, words, frame)


class SpeechClip:
    """G.729, ten frames to a packet, each behind its type byte."""

    kind = AUDIO
    codec = "g729"
    item = "audio/g729"
    rate = 10

    def __init__(self, options):
        self._options = options
        bare = pathlib.Path(options.tmx_audio).read_bytes()
        typed = [b"\x01" + bare[at : at + 10] for at in range(0, len(bare), 10)]
        self.frames = [b"".join(typed[at : at + 10]) for at in range(0, len(typed), 10)]

    def wrap(self, frame):
        equal_sizes = 0x80
        return _data_packet(self._options, b"729A", True, struct.pack(">BBH", equal_sizes, len(frame) // 11, 11), frame)


def make_clip(options, kind):
    if kind == VIDEO:
        return VideoClip(options)
    return SpeechClip(options) if (options.tmx_audio or "").endswith(".g729") else AudioClip(options)


def packet(kind, sequence, flags, payload):
    return struct.pack(">HHB", 5 + len(payload), sequence & 0xFFFF, kind << 4 | flags) + payload


def packets(kind, numbers, frame):
    """The packets of one frame; `numbers` yields their sequence numbers."""
    result = []
    for start in range(0, len(frame), MAX_PAYLOAD):
        flags = (2 if start else 0) | (1 if start + MAX_PAYLOAD < len(frame) else 0)
        result.append(packet(kind, next(numbers), flags, frame[start : start + MAX_PAYLOAD]))
    return result


def bare_g729(data_packet):
    """The speech frames of a talk packet, without the type byte in front of each."""
    payload = data_packet[20 + 4 * data_packet[19] :]
    return bytes(byte for index, byte in enumerate(payload) if index % 11)
