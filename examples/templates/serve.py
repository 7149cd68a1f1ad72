#!/usr/bin/env python3
"""Serves this folder over HTTPS, for trying the template commands locally.

Usage: serve.py CERT KEY [PORT]   (PORT defaults to 8443)
"""
import functools
import http.server
import os
import ssl
import sys


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    cert, key = sys.argv[1], sys.argv[2]
    port = int(sys.argv[3]) if len(sys.argv) > 3 else 8443
    root = os.path.dirname(os.path.abspath(__file__))
    handler = functools.partial(http.server.SimpleHTTPRequestHandler, directory=root)
    server = http.server.ThreadingHTTPServer(("localhost", port), handler)
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(cert, key)
    server.socket = ctx.wrap_socket(server.socket, server_side=True)
    print(f"serving {root} on https://localhost:{port}", flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
