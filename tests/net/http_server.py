#!/usr/bin/env python3
"""Scripted HTTP/HTTPS server for the network tests.

Usage: http_server.py [--cert FILE --key FILE] [--redirect-base URL] [--root DIR]
Listens on a free loopback port and prints "PORT <n>" on the first line of stdout.
Paths:
  /ok            200, Content-Length body "hello"
  /chunked       200, chunked body "hello, chunked world"
  /eof           200, body delimited by closing the connection
  /missing       404 Not Found
  /unavailable   503 Service Unavailable with a JSON body
  /headers       200, the request head echoed as the body
  /redirect?to=X 302 to X;  /redirect-rel 301 to "ok";  /loop 302 to itself
  /to-base       302 to <redirect-base>/ok
  /silent        accepts the request and never answers
  /slow-body     sends the head, then stalls before the body
  /files/<name>  the file <root>/<name>; when it is missing, the status line held by
                 <root>/<name>.status ("403 Forbidden"), else 404
  /counted/<size>
                 200 with a Content-Length body of <size> bytes in which every 16 bytes hold
                 their own offset ("%015x\n"), so that a byte out of place shows
  /cut/<size>    the head of /counted/<size>, then only the first half of its body, then closes
  /huge/<framing>/<size>[/...]
                 200 with a body of <size> bytes of "# padding" lines, streamed in 64 KiB
                 pieces: framing "length" (Content-Length), "chunked" or "eof" (ended by
                 closing); "length-only" sends the head alone and waits for the client to hang
                 up. Afterwards prints "SENT <framing> <bytes of body sent>" on stdout.
"""
import argparse
import os
import socket
import ssl
import sys
import threading
import time
import urllib.parse


def reply(conn, status, body=b"", headers=None, length=True):
    head = f"HTTP/1.1 {status}\r\n"
    for k, v in (headers or []):
        head += f"{k}: {v}\r\n"
    if length:
        head += f"Content-Length: {len(body)}\r\n"
    head += "Connection: close\r\n\r\n"
    conn.sendall(head.encode() + body)


def padding(size):
    line = b"# " + b"p" * 61 + b"\n"
    return (line * (size // len(line) + 1))[:size]


def stream_huge(conn, framing, size):
    piece = padding(65536)
    sent = 0
    try:
        if framing == "length-only":
            conn.sendall(f"HTTP/1.1 200 OK\r\nContent-Length: {size}\r\n\r\n".encode())
            conn.settimeout(60)
            while conn.recv(4096):
                pass
            return
        head = "HTTP/1.1 200 OK\r\n"
        if framing == "length":
            head += f"Content-Length: {size}\r\n"
        elif framing == "chunked":
            head += "Transfer-Encoding: chunked\r\n"
        conn.sendall((head + "Connection: close\r\n\r\n").encode())
        while sent < size:
            data = piece[:size - sent]
            if framing == "chunked":
                conn.sendall(b"%x\r\n" % len(data) + data + b"\r\n")
            else:
                conn.sendall(data)
            sent += len(data)
        if framing == "chunked":
            conn.sendall(b"0\r\n\r\n")
    except OSError:
        pass
    finally:
        print(f"SENT {framing} {sent}", flush=True)


def counted(size):
    return b"".join(b"%015x\n" % at for at in range(0, size, 16))[:size]


def handle(conn, args):
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = conn.recv(4096)
        if not chunk:
            return
        data += chunk
    head = data.split(b"\r\n\r\n", 1)[0].decode("latin-1")
    target = head.split("\r\n", 1)[0].split(" ")[1]
    url = urllib.parse.urlsplit(target)
    path, query = url.path, urllib.parse.parse_qs(url.query)
    if path == "/ok":
        reply(conn, "200 OK", b"hello", [("Content-Type", "text/plain")])
    elif path == "/chunked":
        conn.sendall(b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                     b"5\r\nhello\r\nf;ext=1\r\n, chunked world\r\n0\r\nX-Trailer: 1\r\n\r\n")
    elif path == "/eof":
        conn.sendall(b"HTTP/1.1 200 OK\r\nConnection: close\r\n\r\nuntil the end")
    elif path == "/missing":
        reply(conn, "404 Not Found", b"no such thing")
    elif path == "/unavailable":
        reply(conn, "503 Service Unavailable", b'{"success":false}')
    elif path == "/headers":
        reply(conn, "200 OK", head.encode("latin-1"))
    elif path == "/redirect":
        reply(conn, "302 Found", headers=[("Location", query["to"][0])])
    elif path == "/redirect-rel":
        reply(conn, "301 Moved Permanently", headers=[("Location", "ok")])
    elif path == "/loop":
        reply(conn, "302 Found", headers=[("Location", "/loop")])
    elif path == "/to-base":
        reply(conn, "302 Found", headers=[("Location", args.redirect_base + "/ok")])
    elif path == "/silent":
        time.sleep(60)
    elif path == "/slow-body":
        conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc")
        time.sleep(60)
    elif path.startswith("/huge/"):
        parts = path.split("/")
        stream_huge(conn, parts[2], int(parts[3]))
    elif path.startswith("/counted/"):
        reply(conn, "200 OK", counted(int(path.split("/")[2])))
    elif path.startswith("/cut/"):
        size = int(path.split("/")[2])
        conn.sendall(f"HTTP/1.1 200 OK\r\nContent-Length: {size}\r\n\r\n".encode()
                     + counted(size)[:size // 2])
    elif path.startswith("/files/") and args.root:
        name = urllib.parse.unquote(path[len("/files/"):])
        full = os.path.join(args.root, name)
        if os.path.isfile(full):
            with open(full, "rb") as f:
                reply(conn, "200 OK", f.read())
        elif os.path.isfile(full + ".status"):
            with open(full + ".status") as f:
                reply(conn, f.read().strip(), b"scripted answer")
        else:
            reply(conn, "404 Not Found", b"not found")
    else:
        reply(conn, "404 Not Found", b"unknown path")


def serve(conn, args, ctx):
    try:
        if ctx is not None:
            conn = ctx.wrap_socket(conn, server_side=True)
        handle(conn, args)
    except (OSError, ssl.SSLError):
        pass
    finally:
        try:
            conn.close()
        except OSError:
            pass


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--cert")
    p.add_argument("--key")
    p.add_argument("--redirect-base", default="")
    p.add_argument("--root")
    p.add_argument("--host", default="127.0.0.1")
    args = p.parse_args()
    ctx = None
    if args.cert:
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(args.cert, args.key)
    family = socket.AF_INET6 if ":" in args.host else socket.AF_INET
    srv = socket.socket(family, socket.SOCK_STREAM)
    srv.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    srv.bind((args.host, 0))
    srv.listen(16)
    print(f"PORT {srv.getsockname()[1]}", flush=True)
    while True:
        conn, _ = srv.accept()
        threading.Thread(target=serve, args=(conn, args, ctx), daemon=True).start()


if __name__ == "__main__":
    main()
