#!/usr/bin/python3
"""An HTTP server on 127.0.0.1 for the web tab and update check tests, over http.server.

It serves the files of --root; files without an extension and .php files as HTML. Standard output, one line per event, flushed at once; "READY"
comes only once the server listens:

  READY <port>
  GET <path>          a request arrived (path with its query)

Options: --port (0: a free one), --root (the folder served), --delay SECONDS (every answer
waits that long first: a slow site). SIGTERM or SIGINT ends it with exit code 0.

A stream instead of a file, for clients that must stop reading in time: --stream PATH answers
that path with a body of "x" that never ends, or is --stream-length BYTES long (then announced in
Content-Length), sent as fast as the client takes it, or one byte every --stream-interval SECONDS
(a drip). It says:

  STREAM <path> SENT <bytes>      another 64 MiB have gone to the client
  STREAM <path> STALLED <bytes>   the client has taken nothing for a second (once)
  STREAM <path> END <bytes>       the client went away, or the whole length was sent
"""

import argparse
import functools
import http.server
import signal
import socket
import sys
import threading
import time


def say(line):
    sys.stdout.write(line + "\n")
    sys.stdout.flush()


STREAM_MARK = 64 * 1024 * 1024


class Handler(http.server.SimpleHTTPRequestHandler):
    delay = 0.0
    stream_path = None
    stream_length = None
    stream_interval = 0.0
    # The product site's pages have addresses like start.php and start/2: serve them as HTML.
    extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map,
                      "": "text/html", ".php": "text/html"}

    def do_GET(self):
        say("GET " + self.path)
        if self.delay > 0:
            time.sleep(self.delay)
        if self.path == self.stream_path:
            self.stream()
        else:
            super().do_GET()

    def stream(self):
        self.send_response(200)
        self.send_header("Content-Type", "text/plain")
        if self.stream_length is not None:
            self.send_header("Content-Length", str(self.stream_length))
        self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.flush()
        self.close_connection = True
        piece = b"x" * (1 if self.stream_interval > 0 else 65536)
        sock = self.connection
        sock.settimeout(1.0)
        sent = 0
        stalled = False
        try:
            while self.stream_length is None or sent < self.stream_length:
                left = len(piece) if self.stream_length is None else min(len(piece), self.stream_length - sent)
                try:
                    count = sock.send(piece[:left])
                except socket.timeout:
                    if not stalled:
                        stalled = True
                        say("STREAM %s STALLED %d" % (self.path, sent))
                    continue
                if (sent + count) // STREAM_MARK > sent // STREAM_MARK:
                    say("STREAM %s SENT %d" % (self.path, sent + count))
                sent += count
                if self.stream_interval > 0:
                    time.sleep(self.stream_interval)
        except OSError:
            pass
        say("STREAM %s END %d" % (self.path, sent))

    def log_message(self, format, *args):
        pass


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--root", required=True)
    parser.add_argument("--delay", type=float, default=0.0)
    parser.add_argument("--stream")
    parser.add_argument("--stream-length", type=int)
    parser.add_argument("--stream-interval", type=float, default=0.0)
    args = parser.parse_args()

    Handler.delay = args.delay
    Handler.stream_path = args.stream
    Handler.stream_length = args.stream_length
    Handler.stream_interval = args.stream_interval
    handler = functools.partial(Handler, directory=args.root)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", args.port), handler)
    server.daemon_threads = True

    def stop(signum, frame):
        threading.Thread(target=server.shutdown).start()

    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)
    say("READY %d" % server.server_address[1])
    server.serve_forever()
    server.server_close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
