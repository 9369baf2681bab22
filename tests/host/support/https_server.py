#!/usr/bin/env python3
"""A local https server for the library reader's tests.

Usage: https_server.py CERT KEY ROOT LOG

Serves the files of ROOT over TLS on 127.0.0.1 and a free port, which it prints on its own line
once it accepts connections. Every accepted connection writes "connect" to LOG and every request
"GET <path> agent=<User-Agent> cache=<Cache-Control>". Besides the files:
  /slow            a body sent 100 bytes every 0.1 s for 60 s
  /to-http/<file>  a redirect to the file over plain http
  /to-https/<file> a redirect to the file over https
  /loop            a redirect to itself
"""
import http.server
import ssl
import sys
import threading
import time

cert, key, root, log_path = sys.argv[1:5]
log_lock = threading.Lock()


def log(line):
    with log_lock, open(log_path, "a") as f:
        f.write(line + "\n")


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def get_request(self):
        request = super().get_request()
        log("connect")
        return request


class Handler(http.server.SimpleHTTPRequestHandler):
    def __init__(self, *args, **kwargs):
        super().__init__(*args, directory=root, **kwargs)

    def log_message(self, *args):
        pass

    def redirect(self, location):
        self.send_response(302)
        self.send_header("Location", location)
        self.send_header("Content-Length", "0")
        self.end_headers()

    def do_GET(self):
        log("GET %s agent=%s cache=%s" % (self.path, self.headers.get("User-Agent"),
                                          self.headers.get("Cache-Control")))
        port = self.server.server_address[1]
        if self.path == "/slow":
            self.send_response(200)
            self.send_header("Content-Length", str(60 * 10 * 100))
            self.end_headers()
            try:
                for _ in range(600):
                    self.wfile.write(b"x" * 100)
                    self.wfile.flush()
                    time.sleep(0.1)
            except OSError:
                pass
            return
        if self.path.startswith("/to-http/"):
            return self.redirect("http://127.0.0.1:%d/%s" % (port, self.path[9:]))
        if self.path.startswith("/to-https/"):
            return self.redirect("https://127.0.0.1:%d/%s" % (port, self.path[10:]))
        if self.path == "/loop":
            return self.redirect("https://127.0.0.1:%d/loop" % port)
        super().do_GET()


server = Server(("127.0.0.1", 0), Handler)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(cert, key)
# The handshake happens in the request's thread, after the connection was logged.
server.socket = context.wrap_socket(server.socket, server_side=True,
                                    do_handshake_on_connect=False)
print(server.server_address[1], flush=True)
server.serve_forever()
