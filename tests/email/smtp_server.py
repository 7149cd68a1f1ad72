#!/usr/bin/python3
"""aiosmtpd-based SMTP server for the e-mail tests.

Listens on --host (a loopback address) and a free port, prints "PORT <n>", then one JSON
line per event on standard output, each flushed before the server answers the command:
  {"event": "ehlo"|"helo", "tls": bool}
  {"event": "auth", "login": str, "password": str, "tls": bool, "ok": bool}
  {"event": "mail", "from": str, "options": [str], "tls": bool}
  {"event": "rcpt", "to": str, "accepted": bool}
  {"event": "data", "from": str, "rcpts": [str], "content": base64 of the bytes received}
  {"event": "quit"}
Options:
  --cert/--key     offer STARTTLS with this certificate
  --implicit-tls   speak TLS from the first byte with --cert/--key instead (no STARTTLS)
  --auth-plain     offer AUTH before TLS too (default: only after STARTTLS)
  --no-auth        offer no AUTH at all
  --user/--password  the one accepted login (default u@example.test / secret-pw)
  --reject ADDR    refuse this recipient with 550
  --smtputf8       offer SMTPUTF8
  --refuse-ehlo    answer EHLO with 502 (client must fall back to HELO)
  --refuse-ehlo-after-tls  answer EHLO with 502 once the connection is encrypted
  --refuse-starttls  offer STARTTLS but answer it with 454
  --silent         accept connections and never say anything
"""
import argparse
import asyncio
import base64
import json
import ssl
import sys

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword

args = None


def tls_on(server):
    return args.implicit_tls or server._tls_protocol is not None


def emit(**event):
    sys.stdout.write(json.dumps(event) + "\n")
    sys.stdout.flush()


class Handler:
    async def handle_MAIL(self, server, session, envelope, address, mail_options):
        emit(event="mail", **{"from": address}, options=mail_options,
             tls=tls_on(server))
        envelope.mail_from = address
        envelope.mail_options.extend(mail_options)
        return "250 OK"

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        accepted = address != args.reject
        emit(event="rcpt", to=address, accepted=accepted)
        if not accepted:
            return f"550 5.1.1 <{address}>: Recipient address rejected"
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        emit(event="data", **{"from": envelope.mail_from}, rcpts=envelope.rcpt_tos,
             content=base64.b64encode(envelope.original_content).decode())
        return "250 Message accepted for delivery"

    async def handle_QUIT(self, server, session, envelope):
        emit(event="quit")
        return "221 Bye"


def authenticator(server, session, envelope, mechanism, auth_data):
    ok = (isinstance(auth_data, LoginPassword) and auth_data.login.decode() == args.user
          and auth_data.password.decode() == args.password)
    emit(event="auth", login=auth_data.login.decode(errors="replace"),
         password=auth_data.password.decode(errors="replace"),
         tls=tls_on(server), ok=ok)
    # handled=False: the server itself answers 235 or 535 (aiosmtpd 1.4 hangs otherwise).
    return AuthResult(success=ok, handled=False)


class TestSMTP(SMTP):
    async def smtp_EHLO(self, hostname):
        emit(event="ehlo", tls=tls_on(self))
        if args.refuse_ehlo or (args.refuse_ehlo_after_tls and self._tls_protocol is not None):
            await self.push("502 5.5.2 Error: command not recognized")
            return
        if not args.no_auth:
            await super().smtp_EHLO(hostname)
            return
        push = self.push

        async def without_auth(line):
            if not line.startswith("250-AUTH"):
                await push(line)
        self.push = without_auth
        try:
            await super().smtp_EHLO(hostname)
        finally:
            self.push = push

    async def smtp_HELO(self, hostname):
        emit(event="helo", tls=tls_on(self))
        await super().smtp_HELO(hostname)

    async def smtp_STARTTLS(self, arg):
        if args.refuse_starttls:
            await self.push("454 4.7.0 TLS not available due to temporary reason")
            return
        await super().smtp_STARTTLS(arg)


async def silent(reader, writer):
    await asyncio.sleep(3600)


async def main():
    global args
    p = argparse.ArgumentParser()
    p.add_argument("--host", default="127.0.0.1")
    p.add_argument("--cert")
    p.add_argument("--key")
    p.add_argument("--auth-plain", action="store_true")
    p.add_argument("--no-auth", action="store_true")
    p.add_argument("--user", default="u@example.test")
    p.add_argument("--password", default="secret-pw")
    p.add_argument("--reject", default="")
    p.add_argument("--smtputf8", action="store_true")
    p.add_argument("--refuse-ehlo", action="store_true")
    p.add_argument("--refuse-ehlo-after-tls", action="store_true")
    p.add_argument("--refuse-starttls", action="store_true")
    p.add_argument("--silent", action="store_true")
    p.add_argument("--implicit-tls", action="store_true")
    args = p.parse_args()
    loop = asyncio.get_running_loop()
    if args.silent:
        server = await asyncio.start_server(silent, args.host, 0)
    else:
        tls = None
        implicit = None
        if args.cert and args.implicit_tls:
            implicit = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            implicit.load_cert_chain(args.cert, args.key)
        elif args.cert:
            tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            tls.load_cert_chain(args.cert, args.key)
        kwargs = dict(enable_SMTPUTF8=args.smtputf8, tls_context=tls,
                      auth_require_tls=not (args.auth_plain or args.implicit_tls), loop=loop)
        if args.refuse_starttls:
            kwargs["tls_context"] = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        if not args.no_auth:
            kwargs["authenticator"] = authenticator
        handler = Handler()
        server = await loop.create_server(lambda: TestSMTP(handler, **kwargs), args.host, 0,
                                          ssl=implicit)
    print(f"PORT {server.sockets[0].getsockname()[1]}", flush=True)
    await asyncio.Event().wait()


if __name__ == "__main__":
    asyncio.run(main())
