#!/usr/bin/python3
"""An HTTP server for the odd answers tests need: any GET is answered with FILE's bytes under the
given status, sent in PIECES parts with DELAY seconds between them (a slow but steady server).

Usage: odd_http.py PORT FILE [--status N] [--pieces N] [--delay S]
"""
import argparse
import http.server
import time


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("port", type=int)
    ap.add_argument("file")
    ap.add_argument("--status", type=int, default=200)
    ap.add_argument("--pieces", type=int, default=1)
    ap.add_argument("--delay", type=float, default=0.0)
    args = ap.parse_args()

    class Handler(http.server.BaseHTTPRequestHandler):
        def do_GET(self):
            body = open(args.file, "rb").read()
            self.send_response(args.status)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            step = max(1, -(-len(body) // args.pieces))
            for i in range(0, len(body), step):
                if i:
                    time.sleep(args.delay)
                self.wfile.write(body[i:i + step])
                self.wfile.flush()

        def log_message(self, *a):
            pass

    http.server.HTTPServer(("127.0.0.1", args.port), Handler).serve_forever()


if __name__ == "__main__":
    main()
