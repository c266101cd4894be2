#!/usr/bin/python3
"""An HTTP server on 127.0.0.1 for the web tab and update check tests, over http.server.

It serves the files of --root; files without an extension and .php files as HTML. Standard output, one line per event, flushed at once; "READY"
comes only once the server listens:

  READY <port>
  GET <path>          a request arrived (path with its query)

Options: --port (0: a free one), --root (the folder served), --delay SECONDS (every answer
waits that long first: a slow site). SIGTERM or SIGINT ends it with exit code 0.
"""

import argparse
import functools
import http.server
import signal
import sys
import threading
import time


def say(line):
    sys.stdout.write(line + "\n")
    sys.stdout.flush()


class Handler(http.server.SimpleHTTPRequestHandler):
    delay = 0.0
    # The product site's pages have addresses like start.php and start/2: serve them as HTML.
    extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map,
                      "": "text/html", ".php": "text/html"}

    def do_GET(self):
        say("GET " + self.path)
        if self.delay > 0:
            time.sleep(self.delay)
        super().do_GET()

    def log_message(self, format, *args):
        pass


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--root", required=True)
    parser.add_argument("--delay", type=float, default=0.0)
    args = parser.parse_args()

    Handler.delay = args.delay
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
