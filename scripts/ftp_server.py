#!/usr/bin/python3
"""The supplier's FTP upload server for the demo and the tests (pyftpdlib, loopback only).

Usage: ftp_server.py ROOT [PORT] [--auth-failed-timeout SECONDS] [--password PW] [--no-uploads-dir]
                     [--read-limit BYTES_PER_SECOND] [--steady BYTES_PER_SECOND] [--disk-full-after BYTES]

ROOT/uploads/ receives the order workbooks; it is created unless --no-uploads-dir is given.
The account is the one built into the client; --password sets another one (to test refusals).
Run it with Debian's python: /usr/bin/python3 scripts/ftp_server.py /srv/demo-ftp 3121
"""
import argparse
import errno
import logging
import os
import socket

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.filesystems import AbstractedFS
from pyftpdlib.handlers import DTPHandler, FTPHandler, ThrottledDTPHandler
from pyftpdlib.servers import FTPServer


class SteadyDTPHandler(DTPHandler):
    """Takes an upload slowly but steadily: one small piece every 10 ms, through a small receive
    buffer, so that the sender sees its progress move on in small steps all the time."""
    rate = 0
    interval = 0.01

    def __init__(self, sock, cmd_channel):
        super().__init__(sock, cmd_channel)
        self.ac_in_buffer_size = max(1, int(self.rate * self.interval))
        self._pause = None
        try:
            sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 65536)
        except OSError:
            pass

    def recv(self, buffer_size):
        chunk = super().recv(buffer_size)
        if chunk and not self._closed:
            self.del_channel()
            self._pause = self.ioloop.call_later(self.interval, self._resume, _errback=self.handle_error)
        return chunk

    def _resume(self):
        if not self._closed:
            self.add_channel(events=self.ioloop.READ)

    def close(self):
        if self._pause is not None and not self._pause.cancelled:
            self._pause.cancel()
        super().close()


class _FullDiskFile:
    """A file on a disk that fills up after `room` bytes: later writes fail with ENOSPC."""

    def __init__(self, f, room):
        self._f = f
        self._room = room

    def write(self, data):
        if len(data) > self._room:
            raise OSError(errno.ENOSPC, os.strerror(errno.ENOSPC))
        self._room -= len(data)
        return self._f.write(data)

    def __getattr__(self, name):
        return getattr(self._f, name)

USER = "zkuser"
PASSWORD = "Hollow5276>pxQwer33361728394055"


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("root", help="served folder; uploads land in ROOT/uploads/")
    ap.add_argument("port", nargs="?", type=int, default=3121)
    ap.add_argument("--host", default="127.0.0.1")
    ap.add_argument("--auth-failed-timeout", type=float, default=0.1,
                    help="seconds before a refused login is answered (pyftpdlib's default is 3)")
    ap.add_argument("--password", default=PASSWORD, help="password of the account (default: the client's)")
    ap.add_argument("--no-uploads-dir", action="store_true", help="do not create ROOT/uploads/")
    ap.add_argument("--read-limit", type=int, default=0,
                    help="take uploads at most this fast, in bytes per second (a slow server)")
    ap.add_argument("--steady", type=int, default=0,
                    help="take uploads at this rate in small, even steps (a slow but steady server)")
    ap.add_argument("--disk-full-after", type=int, default=-1,
                    help="the server's disk takes only this many bytes of each upload (a full disk)")
    args = ap.parse_args()

    root = os.path.abspath(args.root)
    os.makedirs(root, exist_ok=True)
    if not args.no_uploads_dir:
        os.makedirs(os.path.join(root, "uploads"), exist_ok=True)

    authorizer = DummyAuthorizer()
    authorizer.add_user(USER, args.password, root, perm="elradfmw")

    class Handler(FTPHandler):
        pass

    Handler.authorizer = authorizer
    Handler.auth_failed_timeout = args.auth_failed_timeout
    Handler.banner = "demo supplier upload server ready"
    if args.read_limit:
        class Throttled(ThrottledDTPHandler):
            read_limit = args.read_limit
        Handler.dtp_handler = Throttled

    if args.steady:
        class Steady(SteadyDTPHandler):
            rate = args.steady
        Handler.dtp_handler = Steady
    if args.disk_full_after >= 0:
        room = args.disk_full_after

        class FullDisk(AbstractedFS):
            def open(self, filename, mode):
                f = super().open(filename, mode)
                return _FullDiskFile(f, room) if "w" in mode or "a" in mode else f
        Handler.abstracted_fs = FullDisk

    logging.basicConfig(level=logging.INFO, format="%(asctime)s %(message)s")
    server = FTPServer((args.host, args.port), Handler)
    server.serve_forever()


if __name__ == "__main__":
    main()
