"""Prints the description that GStreamer's RTSP server gives of a pipeline."""

import socket
import sys
import threading

import gi

gi.require_version("Gst", "1.0")
gi.require_version("GstRtspServer", "1.0")
from gi.repository import GLib, Gst, GstRtspServer

Gst.init(None)
server = GstRtspServer.RTSPServer(address="127.0.0.1", service="0")
factory = GstRtspServer.RTSPMediaFactory()
factory.set_launch(sys.argv[1])
server.get_mount_points().add_factory("/clip", factory)
server.attach(None)
threading.Thread(target=GLib.MainLoop().run, daemon=True).start()

with socket.create_connection(("127.0.0.1", server.get_bound_port())) as client:
    client.sendall(b"DESCRIBE rtsp://127.0.0.1/clip RTSP/1.0\r\nCSeq: 1\r\n\r\n")
    answer = client.makefile("rb")
    fields = dict(line.partition(b":")[::2] for line in iter(answer.readline, b"\r\n"))
    sys.stdout.buffer.write(answer.read(int(fields[b"Content-Length"])))
    sys.stdout.flush()
