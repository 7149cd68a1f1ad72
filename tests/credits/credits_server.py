#!/usr/bin/env python3
"""A stand-in for the credits service, built on http.server.

Usage: credits_server.py [--status CODE] [--body TEXT] [--route PREFIX CODE TEXT]...
                         [--large-route PREFIX BYTES]...
Listens on a free loopback port and prints "PORT <n>" first. A request whose path starts
with a route's PREFIX + "/" gets that route's status (with its standard reason phrase) and
body; a request under a large route's PREFIX gets status 200 and a valid answer of at least
BYTES bytes (a long description); any other request gets --status and --body. Each request is reported on stdout as
"REQUEST <method> <path> <User-Agent> | <Accept>". One server can thus play several
services, one per base address "http://127.0.0.1:<n>/<prefix>".
"""
import argparse
import http.server
import sys


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--status", type=int, default=200)
    parser.add_argument("--body", default="")
    parser.add_argument("--route", nargs=3, action="append", default=[])
    parser.add_argument("--large-route", nargs=2, action="append", default=[])
    args = parser.parse_args()
    routes = [(prefix, int(code), text) for prefix, code, text in args.route]
    for prefix, size in args.large_route:
        text = ('{"success": true, "data": {"author": "Large", "description": "%s"}}'
                % ("x" * int(size)))
        routes.append((prefix, 200, text))

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def do_GET(self):
            print(f"REQUEST GET {self.path} {self.headers.get('User-Agent')} | "
                  f"{self.headers.get('Accept')}", flush=True)
            status, body = args.status, args.body
            for prefix, code, text in routes:
                if self.path.startswith(prefix + "/"):
                    status, body = code, text
                    break
            body = body.encode()
            self.send_response(status)
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", str(len(body)))
            self.send_header("Connection", "close")
            self.end_headers()
            self.wfile.write(body)

        def log_message(self, *unused):
            pass

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    print(f"PORT {server.server_address[1]}", flush=True)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
