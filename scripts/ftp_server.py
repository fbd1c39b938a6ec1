#!/usr/bin/python3
"""The supplier's FTP upload server for the demo and the tests (pyftpdlib, loopback only).

Usage: ftp_server.py ROOT [PORT] [--auth-failed-timeout SECONDS] [--password PW] [--no-uploads-dir]
                     [--read-limit BYTES_PER_SECOND]

ROOT/uploads/ receives the order workbooks; it is created unless --no-uploads-dir is given.
The account is the one built into the client; --password sets another one (to test refusals).
Run it with Debian's python: /usr/bin/python3 scripts/ftp_server.py /srv/demo-ftp 3121
"""
import argparse
import logging
import os

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler, ThrottledDTPHandler
from pyftpdlib.servers import FTPServer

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

    logging.basicConfig(level=logging.INFO, format="%(asctime)s %(message)s")
    server = FTPServer((args.host, args.port), Handler)
    server.serve_forever()


if __name__ == "__main__":
    main()
