"""Pages served from files, for fixtures and for streams recorded from other programs."""

import pathlib

from .web import answer_header


def add_options(parser):
    parser.add_argument(
        "--file",
        action="append",
        default=[],
        nargs=3,
        metavar=("PATH", "TYPE", "FILE"),
        help="answer PATH with the bytes of FILE as content type TYPE, in place of any built-in page",
    )


def install(camera):
    files = {path: (content_type, pathlib.Path(name)) for path, content_type, name in camera.options.file}

    def serve(request):
        if request.path not in files:
            return False
        content_type, file = files[request.path]
        stream = camera.faults.stream(request.socket, request.path)
        stream.send(answer_header(headers={"Content-Type": content_type}))
        stream.send(file.read_bytes())
        return True

    camera.filters.append(serve)
