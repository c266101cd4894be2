#!/usr/bin/python3
"""An SMTP server on 127.0.0.1 for the alert mailer's tests, over aiosmtpd.

Run it with Debian's /usr/bin/python3 (python3-aiosmtpd). Standard output, one line per event,
flushed at once; "READY" comes only once the server listens:

  READY <port>
  CONNECTION <n>                      a client connected; n counts from 1
  STARTTLS <n>                        connection n is now encrypted
  AUTH <n> <login> accepted|rejected  a login attempt (the password is never shown)
  MESSAGE <n> <file>                  a message arrived on connection n and is in <file>

Each message is written (atomically) to OUT/message-<k>.json before the client hears "250":
{"connection": n, "mail_from": ..., "rcpt_tos": [...], "tls": bool, "login": str or null,
 "data": base64 of the raw message}. With --transcript, OUT/transcript-<n>.bin holds every byte
client n sent (after decryption), so a test can check what crossed the wire.

Options: --port (0: a free one), --out, --user and --password (AUTH PLAIN and LOGIN, required
before MAIL), --tls-cert and --tls-key (STARTTLS offered; required when AUTH is configured),
--implicit-tls (TLS from the first byte instead of STARTTLS). Without a certificate, AUTH is
offered in clear, so a test can see that a client refuses to use it.
SIGTERM or SIGINT ends it with exit code 0.
"""

import argparse
import asyncio
import base64
import json
import logging
import os
import signal
import ssl
import sys
import warnings

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword


def say(line):
    sys.stdout.write(line + "\n")
    sys.stdout.flush()


def printable(data):
    text = data.decode("utf-8", "replace") if isinstance(data, bytes) else str(data)
    return "".join(c if c.isprintable() and not c.isspace() else "?" for c in text) or "-"


class Handler:
    def __init__(self, out):
        self.out = out
        self.count = 0

    async def handle_DATA(self, server, session, envelope):
        self.count += 1
        login = None
        if session.authenticated and isinstance(session.auth_data, LoginPassword):
            login = session.auth_data.login.decode("utf-8", "replace")
        record = {
            "connection": server.connection_number,
            "mail_from": envelope.mail_from,
            "rcpt_tos": envelope.rcpt_tos,
            "tls": server.transport.get_extra_info("ssl_object") is not None,
            "login": login,
            "data": base64.b64encode(envelope.original_content).decode("ascii"),
        }
        path = os.path.join(self.out, "message-%04d.json" % self.count)
        with open(path + ".tmp", "w", encoding="utf-8") as f:
            json.dump(record, f)
        os.replace(path + ".tmp", path)
        say("MESSAGE %d %s" % (server.connection_number, path))
        return "250 OK"


class PeerSmtp(SMTP):
    def __init__(self, handler, connection_number, transcript, **kwargs):
        super().__init__(handler, **kwargs)
        self.connection_number = connection_number
        self.transcript = transcript

    def connection_made(self, transport):
        upgraded = self._original_transport is not None
        super().connection_made(transport)
        say(("STARTTLS %d" if upgraded else "CONNECTION %d") % self.connection_number)

    def data_received(self, data):
        if self.transcript is not None:
            self.transcript.write(data)
            self.transcript.flush()
        super().data_received(data)

    def connection_lost(self, error):
        if self.transcript is not None:
            self.transcript.close()
            self.transcript = None
        super().connection_lost(error)


def main():
    parser = argparse.ArgumentParser(description="SMTP server for the alert mailer's tests")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--out", required=True)
    parser.add_argument("--user")
    parser.add_argument("--password")
    parser.add_argument("--tls-cert")
    parser.add_argument("--tls-key")
    parser.add_argument("--implicit-tls", action="store_true")
    parser.add_argument("--transcript", action="store_true")
    args = parser.parse_args()
    if bool(args.tls_cert) != bool(args.tls_key):
        parser.error("--tls-cert and --tls-key go together")
    if args.implicit_tls and not args.tls_cert:
        parser.error("--implicit-tls needs --tls-cert and --tls-key")
    if bool(args.user) != (args.password is not None):
        parser.error("--user and --password go together")

    # aiosmtpd warns about AUTH without TLS, which some tests set up on purpose.
    warnings.simplefilter("ignore")
    logging.getLogger("mail.log").setLevel(logging.ERROR)
    os.makedirs(args.out, exist_ok=True)

    context = None
    if args.tls_cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.tls_cert, args.tls_key)

    def authenticate(server, session, envelope, mechanism, auth_data):
        ok = (isinstance(auth_data, LoginPassword)
              and auth_data.login == args.user.encode("utf-8")
              and auth_data.password == args.password.encode("utf-8"))
        login = auth_data.login if isinstance(auth_data, LoginPassword) else b""
        say("AUTH %d %s %s" % (server.connection_number, printable(login), "accepted" if ok else "rejected"))
        return AuthResult(success=ok, handled=False, auth_data=auth_data if ok else None)

    loop = asyncio.new_event_loop()
    asyncio.set_event_loop(loop)
    handler = Handler(args.out)
    connections = 0

    def factory():
        nonlocal connections
        connections += 1
        transcript = None
        if args.transcript:
            transcript = open(os.path.join(args.out, "transcript-%d.bin" % connections), "wb")
        auth = bool(args.user)
        starttls = context is not None and not args.implicit_tls
        return PeerSmtp(
            handler, connections, transcript,
            hostname="localhost",
            loop=loop,
            tls_context=context if starttls else None,
            require_starttls=starttls and auth,
            auth_required=auth,
            # Over STARTTLS only after the upgrade; on an implicit TLS or a plain server at once.
            auth_require_tls=starttls,
            authenticator=authenticate if auth else None,
            auth_exclude_mechanism=[] if auth else ["LOGIN", "PLAIN"],
        )

    server = loop.run_until_complete(loop.create_server(
        factory, host="127.0.0.1", port=args.port, ssl=context if args.implicit_tls else None))
    for signum in (signal.SIGTERM, signal.SIGINT):
        loop.add_signal_handler(signum, loop.stop)
    say("READY %d" % server.sockets[0].getsockname()[1])
    try:
        loop.run_forever()
    finally:
        server.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
