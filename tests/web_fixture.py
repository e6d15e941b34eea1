"""A loopback HTTP server for the web tool suites.

Routes map a path (without the query) to a handler that gets the request
and answers: plain pages, redirects, gzip bodies, stalls, resets and
malformed headers. Every request is recorded (path with query, headers).
"""
import gzip
import http.server
import socket
import threading
import time
import urllib.parse


class Reply:
    """What a route answers: status, headers in order, body bytes.

    stall: seconds to wait before answering; stall_body: seconds to wait
    after the headers and the first half of the body; cut: send only the
    first `cut` bytes of the body, then reset the connection; pieces: an
    iterable of byte strings sent after the body, `interval` seconds apart,
    without a length (the connection closes at their end), for bodies that
    never end or drip."""

    def __init__(self, body=b"", status=200, headers=None, stall=0, stall_body=0, cut=None,
                 length=True, pieces=None, interval=0):
        self.body = body.encode() if isinstance(body, str) else body
        self.status = status
        self.headers = list(headers or [])
        self.stall = stall
        self.stall_body = stall_body
        self.cut = cut
        self.length = length and pieces is None
        self.pieces = pieces
        self.interval = interval


def html(text, charset="utf-8", status=200, **kw):
    ctype = "text/html" + ("; charset=" + charset if charset else "")
    data = text.encode(charset or "utf-8") if isinstance(text, str) else text
    return Reply(data, status, [("Content-Type", ctype)], **kw)


def gzipped(text, ctype="text/html; charset=utf-8"):
    return Reply(gzip.compress(text.encode()), 200,
                 [("Content-Type", ctype), ("Content-Encoding", "gzip")])


def redirect(location, status=302):
    return Reply(b"", status, [("Location", location)])


class _Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_GET(self):
        server = self.server.owner
        path = urllib.parse.urlsplit(self.path).path
        server.requests.append((self.path, list(self.headers.items())))
        route = server.routes.get(path)
        reply = route(self) if callable(route) else route
        if reply is None:
            reply = Reply(b"not here", 404, [("Content-Type", "text/plain")])
        if reply.stall:
            time.sleep(reply.stall)
        try:
            self.send_response(reply.status)
            for name, value in reply.headers:
                self.send_header(name, value)
            if reply.length and not any(n.lower() == "content-length" for n, _ in reply.headers):
                self.send_header("Content-Length", str(len(reply.body)))
            if not reply.length:
                self.send_header("Connection", "close")
            self.end_headers()
            body = reply.body
            if reply.cut is not None:
                self.wfile.write(body[:reply.cut])
                self.wfile.flush()
                self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER,
                                           b"\x01\x00\x00\x00\x00\x00\x00\x00")
                self.connection.close()
                self.close_connection = True
                return
            if reply.stall_body:
                half = len(body) // 2
                self.wfile.write(body[:half])
                self.wfile.flush()
                time.sleep(reply.stall_body)
                body = body[half:]
            self.wfile.write(body)
            for piece in reply.pieces or ():
                if reply.interval:
                    time.sleep(reply.interval)
                self.wfile.write(piece)
                self.wfile.flush()
            if not reply.length:
                self.close_connection = True
        except (BrokenPipeError, ConnectionResetError):
            self.close_connection = True


class WebServer:
    """A threaded server on 127.0.0.1 and a free port; use as a context
    manager or call close()."""

    def __init__(self, routes=None):
        self.routes = dict(routes or {})
        self.requests = []
        http.server.ThreadingHTTPServer.request_queue_size = 64  # many fetches at once
        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), _Handler)
        self.httpd.daemon_threads = True
        self.httpd.owner = self
        self.port = self.httpd.server_address[1]
        self.root = "http://127.0.0.1:%d" % self.port
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()

    def url(self, path):
        return self.root + path

    def paths(self):
        return [urllib.parse.urlsplit(p).path for p, _ in self.requests]

    def close(self):
        self.httpd.shutdown()
        self.httpd.server_close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
