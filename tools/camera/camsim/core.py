"""The camera object that all modules share: options, pages, parameters, the log and listening sockets."""

import socket
import threading

from . import web
from .faults import Faults

LOOPBACK = "127.0.0.1"


def add_options(parser):
    parser.add_argument("--log", help="file that gets one line for each request")


class Camera:
    def __init__(self, options):
        self.options = options
        self.port = None
        self.faults = Faults(options.fault)
        # What sysinfo.cgi and getparam.cgi report; any module may add to them.
        self.sysinfo = {}
        self.params = {}
        # Functions of a request that run before its page; one that returns True has answered it.
        self.filters = []
        self._pages = {}
        self._log_lock = threading.Lock()
        self._log_file = open(options.log, "w", encoding="latin-1", buffering=1) if options.log else None

    def page(self, *paths):
        """Decorator: the function answers these paths. It gets a web.Request."""

        def register(handler):
            for path in paths:
                self._pages[path] = handler
            return handler

        return register

    def find_page(self, path):
        return self._pages.get(path)

    def log(self, line):
        if self._log_file:
            with self._log_lock:
                self._log_file.write(line + "\n")

    def listen(self, port, serve):
        """Calls serve(socket) on a new thread for each TCP connection and closes it afterwards. Returns the port."""
        listener = socket.create_server((LOOPBACK, port), backlog=64)

        def run(peer):
            with peer:
                peer.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
                serve(peer)

        def accept():
            while True:
                self.spawn(run, listener.accept()[0])

        self.spawn(accept)
        return listener.getsockname()[1]

    @staticmethod
    def spawn(function, *arguments):
        """Runs a function on a thread that ends with the camera. A peer that goes away ends it quietly."""

        def run():
            try:
                function(*arguments)
            except OSError:
                pass

        thread = threading.Thread(target=run, daemon=True)
        thread.start()
        return thread

    def start(self):
        self.port = self.listen(self.options.port, lambda peer: web.serve(self, peer))
