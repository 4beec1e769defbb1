#!/usr/bin/env python3
"""Local HTTP(S) server for the update tests: catalogues, files and misbehaving answers
(/redirige/, /vacio, /cortado/, /lento/, /goteo/, and /mudo/..., which never answers), and
POSTs to /eco, answered with their Content-Type, a line break and their body.

Prints "PUERTO <n>" once it listens on 127.0.0.1; serves until killed. Every request is
appended to the log as "<path as received>\t<User-Agent>".
"""
import argparse
import http.server
import os
import ssl
import sys
import time
import urllib.parse


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--carpeta", required=True)
    ap.add_argument("--registro", required=True)
    ap.add_argument("--cert")
    ap.add_argument("--key")
    a = ap.parse_args()

    class Manejador(http.server.BaseHTTPRequestHandler):
        def log_message(self, *args):
            pass

        def responder(self, codigo, cuerpo=b"", encabezados=()):
            self.send_response(codigo)
            for k, v in encabezados:
                self.send_header(k, v)
            self.send_header("Content-Length", str(len(cuerpo)))
            self.end_headers()
            self.wfile.write(cuerpo)

        def archivo(self, ruta):
            completo = os.path.join(a.carpeta, ruta)
            if not os.path.isfile(completo):
                self.send_error(404, "File not found")
                return
            with open(completo, "rb") as f:
                self.responder(200, f.read())

        def do_GET(self):
            with open(a.registro, "a", encoding="utf-8") as r:
                r.write(self.path + "\t" + self.headers.get("User-Agent", "") + "\n")
            u = urllib.parse.urlsplit(self.path)
            ruta = urllib.parse.unquote(u.path)
            if ruta == "/api/actualizaciones/actualizaciones.php":
                q = urllib.parse.parse_qs(u.query, keep_blank_values=True)
                nombre = "%s_%s.json" % (q.get("programa", [""])[0], q.get("version", [""])[0])
                self.archivo(os.path.join("catalogos", nombre))
            elif ruta.startswith("/redirige/"):
                self.responder(302, b"", [("Location", "/" + ruta[len("/redirige/"):])])
            elif ruta == "/vacio":
                self.responder(200)
            elif ruta.startswith("/cortado/"):
                # Promises more than it sends, then hangs up.
                self.send_response(200)
                self.send_header("Content-Length", "100000")
                self.end_headers()
                self.wfile.write(b"0123456789")
                self.wfile.flush()
                self.close_connection = True
            elif ruta.startswith("/mudo/"):
                # Takes the request and never answers: waits until the client hangs up.
                self.close_connection = True
                try:
                    while self.rfile.read(1):
                        pass
                except OSError:
                    pass
            elif ruta.startswith("/lento/"):
                # Sends a little, then nothing more.
                self.send_response(200)
                self.send_header("Content-Length", "1000")
                self.end_headers()
                self.wfile.write(b"0123456789")
                self.wfile.flush()
                time.sleep(120)
            elif ruta.startswith("/goteo/"):
                # Never silent, never done: a byte every fifth of a second.
                self.send_response(200)
                self.send_header("Content-Length", "1000")
                self.end_headers()
                for _ in range(600):
                    self.wfile.write(b"x")
                    self.wfile.flush()
                    time.sleep(0.2)
            else:
                self.archivo(os.path.join("archivos", ruta.lstrip("/")))

        def do_POST(self):
            cuerpo = self.rfile.read(int(self.headers.get("Content-Length", "0")))
            with open(a.registro, "a", encoding="utf-8") as r:
                r.write("POST " + self.path + "\t" + self.headers.get("User-Agent", "") + "\n")
            if self.path != "/eco":
                self.send_error(404, "File not found")
                return
            self.responder(200, self.headers.get("Content-Type", "").encode() + b"\n" + cuerpo)

    servidor = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Manejador)
    servidor.daemon_threads = True
    if a.cert:
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.minimum_version = ssl.TLSVersion.TLSv1_2
        ctx.load_cert_chain(a.cert, a.key)
        servidor.socket = ctx.wrap_socket(
            servidor.socket, server_side=True, do_handshake_on_connect=False)
    print("PUERTO %d" % servidor.server_address[1], flush=True)
    try:
        servidor.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    sys.exit(main())
