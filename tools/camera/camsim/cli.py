"""The command line: options, start-up and shut-down."""

import argparse
import importlib
import os
import pkgutil
import signal
import sys
import threading

from .core import Camera


def _modules():
    folder = os.path.dirname(__file__)
    names = sorted(entry.name for entry in pkgutil.iter_modules([folder]))
    return [importlib.import_module(f"{__package__}.{name}") for name in names]


def _parser(modules):
    parser = argparse.ArgumentParser(prog="camera", description="One simulated camera on loopback.")
    parser.add_argument("--family", default="2k", choices=["2k", "3k", "456k", "7k"])
    parser.add_argument("--port", type=int, default=0, help="HTTP port (default: any free one)")
    parser.add_argument("--ready-file", help="gets the HTTP port once the camera listens")
    for module in modules:
        if hasattr(module, "add_options"):
            module.add_options(parser)
    return parser


def main():
    modules = _modules()
    camera = Camera(_parser(modules).parse_args())
    done = threading.Event()
    for name in ("SIGTERM", "SIGINT", "SIGHUP"):  # Windows has no SIGHUP
        if hasattr(signal, name):
            signal.signal(getattr(signal, name), lambda *_: done.set())

    for module in modules:
        if hasattr(module, "install"):
            module.install(camera)
    camera.start()

    if camera.options.ready_file:
        # Renamed into place, so that a reader never sees half of it.
        partial = camera.options.ready_file + ".part"
        with open(partial, "w", encoding="ascii") as file:
            file.write(f"{camera.port}\n")
        os.rename(partial, camera.options.ready_file)
    print(f"camera: {camera.options.family} at http://127.0.0.1:{camera.port}/", file=sys.stderr, flush=True)
    done.wait()
    return 0
