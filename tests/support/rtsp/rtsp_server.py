"""GStreamer's RTSP server with one pipeline at /live.sdp. It logs each request's method."""

import argparse
import contextlib
import os
import socket

import gi

gi.require_version("Gst", "1.0")
gi.require_version("GstRtsp", "1.0")
gi.require_version("GstRtspServer", "1.0")
from gi.repository import GLib, Gst, GstRtsp, GstRtspServer

parser = argparse.ArgumentParser(description=__doc__)
parser.add_argument("--port", required=True)
parser.add_argument("--address", required=True)
parser.add_argument("--log", required=True)
parser.add_argument("--login", choices=["basic", "digest"], help="for the user viewer with the password secret")
parser.add_argument("--timeout", type=int, default=0, help="session time-out in seconds")
parser.add_argument("--udp-only", action="store_true", help="answer a SETUP over TCP, or in the tunnel, with 461")
parser.add_argument("pipeline")
options = parser.parse_args()
log = open(options.log, "w", encoding="ascii", buffering=1)
GROUP_PORTS = range(6000, 8000)[int(options.port) % 100 * 20 :][:20]


def require_login(server, factory):
    token = GstRtspServer.RTSPToken()
    token.set_string("media.factory.role", "viewer")
    auth = GstRtspServer.RTSPAuth()
    if options.login == "digest":
        auth.set_supported_methods(GstRtsp.RTSPAuthMethod.DIGEST)
        auth.add_digest("viewer", "secret", token)
    else:
        auth.add_basic(GstRtspServer.RTSPAuth.make_basic("viewer", "secret"), token)
    server.set_auth(auth)
    permissions = GstRtspServer.RTSPPermissions()
    for right in ("media.factory.access", "media.factory.construct"):
        permissions.add_permission_for_role("viewer", right, True)
    factory.set_permissions(permissions)


def limit_session(_client, session):
    session.set_timeout(options.timeout)
    session.set_property("extra-timeout", 2)


def share_group_ports(*_):
    """The server keeps a group's ports to itself, and a receiver on the same machine needs them too."""
    for name in os.listdir("/proc/self/fd"):
        with contextlib.suppress(OSError):
            if not os.readlink(f"/proc/self/fd/{name}").startswith("socket:"):
                continue
            with socket.socket(fileno=os.dup(int(name))) as own:
                if own.proto == socket.IPPROTO_UDP and own.getsockname()[1] in GROUP_PORTS:
                    own.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)


def watch_client(_server, client):
    client.connect("send-message", share_group_ports)
    for method in ("options", "describe", "setup", "play", "pause", "teardown", "get-parameter"):
        client.connect(f"{method}-request", lambda *_, name=method.upper().replace("-", "_"): print(name, file=log))
    if options.timeout:
        client.connect("new-session", limit_session)


def main():
    Gst.init(None)
    server = GstRtspServer.RTSPServer(address=options.address, service=options.port)
    factory = GstRtspServer.RTSPMediaFactory()
    factory.set_launch(f"( {options.pipeline} )")
    groups = GstRtspServer.RTSPAddressPool()
    group = f"239.255.{int(options.port) >> 8}.{int(options.port) & 255}"
    groups.add_range(group, group, GROUP_PORTS[0], GROUP_PORTS[-1], 1)
    factory.set_address_pool(groups)
    if options.udp_only:
        factory.set_protocols(GstRtsp.RTSPLowerTrans.UDP | GstRtsp.RTSPLowerTrans.UDP_MCAST)
    if options.login:
        require_login(server, factory)
    server.get_mount_points().add_factory("/live.sdp", factory)
    server.connect("client-connected", watch_client)
    server.attach(None)
    GLib.timeout_add(250, lambda: server.get_session_pool().cleanup() >= 0)
    GLib.MainLoop().run()


main()
