"""Runs Linux commands for the tests. Under Wine a test could start one itself, but neither wait for it nor end it.

One connection is one command. The test sends the working folder and a bash command, each ended by a NUL byte. The agent
answers with the process id on a line, and when the command has ended, with the exit status and the length of the
standard output on a line, then that output and the error output. Closing the connection, or only its sending side, kills
the command with all its children.
"""
import os
import select
import signal
import socket
import subprocess
import sys
import tempfile
import threading

ADDRESS = ("127.0.0.77", 7077)


def sandbox_environment():
    with open("/run/environment", "rb") as file:
        return dict(entry.split(b"=", 1) for entry in file.read().split(b"\0") if entry)


def serve(connection):
    with connection, tempfile.TemporaryFile(dir="/run") as output, tempfile.TemporaryFile(dir="/run") as errors:
        request = b""
        while request.count(b"\0") < 2:
            more = connection.recv(65536)
            if not more:
                return
            request += more
        folder, command, _ = request.split(b"\0")
        child = subprocess.Popen(["bash", "-o", "pipefail", "-c", command], cwd=folder, env=sandbox_environment(),
                                 stdin=subprocess.DEVNULL, stdout=output, stderr=errors, start_new_session=True)
        connection.sendall(b"%d\n" % child.pid)

        ended = os.pidfd_open(child.pid)
        if ended not in select.select([ended, connection], [], [])[0]:
            os.killpg(child.pid, signal.SIGKILL)
        os.close(ended)
        status = child.wait()

        output.seek(0)
        errors.seek(0)
        text = output.read()
        connection.sendall(b"%d %d\n" % (status, len(text)) + text + errors.read())


def main():
    listener = socket.create_server(ADDRESS, backlog=64)
    open(sys.argv[1], "w").close()
    while True:
        threading.Thread(target=serve, args=(listener.accept()[0],), daemon=True).start()


main()
