"""Just enough HTTP/1.0: one request a connection, and the raw socket for pages that stream or tunnel."""

from http import HTTPStatus
from urllib.parse import parse_qsl

MAX_HEADER = 65536


class Request:
    """One request. Nothing behind its header has been read from `socket`."""

    def __init__(self, peer, header):
        self.socket = peer
        first, *lines = header.decode("latin-1").splitlines()
        self.method, self.target = (first.split(" ") + [""])[:2]
        self.path, _, self.query = self.target.partition("?")
        self.arguments = dict(parse_qsl(self.query, keep_blank_values=True))
        fields = (line.partition(":") for line in lines if line)
        self.headers = {name.strip().lower(): value.strip() for name, _, value in fields}

    def body(self):
        return read_exactly(self.socket, int(self.headers.get("content-length", 0)))

    def answer(self, body=b"", status=200, content_type="text/plain", headers=None):
        body = body.encode("latin-1") if isinstance(body, str) else body
        fields = {"Content-Type": content_type, "Content-Length": len(body), **(headers or {})}
        self.socket.sendall(answer_header(status, fields) + body)


def answer_header(status=200, headers=None):
    lines = [f"HTTP/1.0 {status} {HTTPStatus(status).phrase}"]
    lines += [f"{name}: {value}" for name, value in (headers or {}).items()]
    return ("\r\n".join(lines) + "\r\n\r\n").encode("latin-1")


def read_exactly(peer, count):
    data = bytearray()
    while len(data) < count:
        piece = peer.recv(count - len(data))
        if not piece:
            raise ConnectionError("closed by the peer")
        data += piece
    return bytes(data)


def _read_header(peer):
    header = bytearray()
    while not header.endswith((b"\r\n\r\n", b"\n\n")):
        if len(header) > MAX_HEADER:
            raise ConnectionError("endless header")
        header += read_exactly(peer, 1)
    return header


def serve(camera, peer):
    request = Request(peer, _read_header(peer))
    camera.log(f"{request.method} {request.target}")
    if camera.faults.refuse(request) or any(check(request) for check in camera.filters):
        return
    page = camera.find_page(request.path)
    if page:
        page(request)
    else:
        request.answer("No such page\r\n", status=404)
