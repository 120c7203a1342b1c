"""Media made by ffmpeg, and the pace at which it is played."""

import itertools
import subprocess
import time

LONGEST_BURST = 1  # seconds


def add_options(parser):
    parser.add_argument("--size", default="320x240", help="size of generated pictures")
    parser.add_argument("--fps", type=float, default=25, help="frames a second (0: as fast as the peer reads)")
    parser.add_argument("--source", default="testsrc2", help="the ffmpeg filters that draw the pictures")
    parser.add_argument("--clip", type=int, default=25, help="number of frames generated; they play in a loop")
    parser.add_argument("--frames", type=int, help="end each stream after so many frames")
    parser.add_argument("--loop-log", metavar="FILE", help="gets the time whenever a stream sends its clip's first frame")


_loop_log = None


def install(camera):
    global _loop_log
    if camera.options.loop_log:
        _loop_log = open(camera.options.loop_log, "w", encoding="ascii", buffering=1)


def ffmpeg(*arguments):
    """Runs ffmpeg and returns what it wrote; the arguments name the input and the output format."""
    command = ["ffmpeg", "-nostdin", "-loglevel", "error", *map(str, arguments), "-"]
    return subprocess.run(command, stdout=subprocess.PIPE, check=True).stdout


def encode_video(options, *arguments, size=None):
    """The camera's clip, encoded with the given ffmpeg output arguments."""
    first, comma, others = options.source.partition(",")
    joint = ":" if "=" in first else "="
    source = f"{first}{joint}size={size or options.size}:rate={options.fps or 25}{comma}{others}"
    return ffmpeg("-f", "lavfi", "-i", source, "-frames:v", options.clip, "-threads", 1, *arguments)


def paced(items, rate, count=None):
    """Yields the items in a loop, `rate` a second, `count` times or for ever."""
    due = time.monotonic()
    for number, item in itertools.islice(itertools.cycle(enumerate(items)), count):
        if rate:
            time.sleep(max(0, due - time.monotonic()))
            # A peer that has not read for a while gets no burst afterwards.
            due = max(due + 1 / rate, time.monotonic() - LONGEST_BURST)
        if _loop_log and number == 0:
            print(time.time(), file=_loop_log)
        yield item
