#!/usr/bin/env python3
"""Serves a directory over HTTPS on a free loopback port (for the demo and the benchmarks).

Usage: https_serve.py CERT KEY ROOT
Prints "PORT <n>" on the first line of standard output, then serves ROOT until killed; the
request log goes to standard error.
"""
import functools
import http.server
import ssl
import sys


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    cert, key, root = sys.argv[1:]
    handler = functools.partial(http.server.SimpleHTTPRequestHandler, directory=root)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(cert, key)
    server.socket = ctx.wrap_socket(server.socket, server_side=True)
    print(f"PORT {server.server_address[1]}", flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
