#!/usr/bin/env python3
"""Local RFC 3161 stamping authority for the signing tests: answers each POSTed TimeStampReq by
running `openssl ts -reply` (an argument list, no shell) with the test's configuration.

The path picks the answer:
  /bien         a stamp of the request as sent
  /otro         a stamp of another document
  /nonce        a stamp of the same document under another nonce
  /noconfiable  a stamp signed by a TSA under an authority the client does not trust
  /rechazo      a rejection (the authority takes no SHA-256)
Prints "PUERTO <n>" once it listens on 127.0.0.1; serves until killed.
"""
import argparse
import hashlib
import http.server
import os
import re
import subprocess
import sys
import tempfile

SECCIONES = {"/bien": "bien", "/otro": "bien", "/nonce": "bien",
             "/noconfiable": "noconfiable", "/rechazo": "rechazo"}


def openssl(*args):
    r = subprocess.run(["openssl", *args], capture_output=True)
    if r.returncode != 0:
        raise RuntimeError("openssl %s: %s" % (args[0:2], r.stderr.decode(errors="replace")))
    return r.stdout


def imprint(consulta):
    """The request's message imprint, as openssl reads it."""
    texto = openssl("asn1parse", "-inform", "DER", "-in", consulta).decode()
    return re.search(r"OCTET STRING\s+\[HEX DUMP\]:([0-9A-F]+)", texto).group(1)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--config", required=True)
    a = ap.parse_args()

    class Manejador(http.server.BaseHTTPRequestHandler):
        def log_message(self, *args):
            pass

        def responder(self, codigo, cuerpo, tipo):
            self.send_response(codigo)
            self.send_header("Content-Type", tipo)
            self.send_header("Content-Length", str(len(cuerpo)))
            self.end_headers()
            self.wfile.write(cuerpo)

        def do_POST(self):
            seccion = SECCIONES.get(self.path)
            cuerpo = self.rfile.read(int(self.headers.get("Content-Length", "0")))
            if seccion is None:
                self.responder(404, b"no such authority", "text/plain")
                return
            if self.headers.get("Content-Type") != "application/timestamp-query":
                self.responder(415, b"not a time-stamp query", "text/plain")
                return
            with tempfile.TemporaryDirectory() as t:
                consulta = os.path.join(t, "q.tsq")
                with open(consulta, "wb") as f:
                    f.write(cuerpo)
                if self.path in ("/otro", "/nonce"):
                    # A request of our own: another imprint, or the same one (new nonce).
                    resumen = (hashlib.sha256(b"otro documento").hexdigest()
                               if self.path == "/otro" else imprint(consulta))
                    otra = os.path.join(t, "otra.tsq")
                    openssl("ts", "-query", "-digest", resumen, "-sha256", "-cert",
                            "-out", otra)
                    consulta = otra
                respuesta = os.path.join(t, "r.tsr")
                try:
                    openssl("ts", "-reply", "-config", a.config, "-section", seccion,
                            "-queryfile", consulta, "-out", respuesta)
                except RuntimeError as e:
                    self.responder(500, str(e).encode(), "text/plain")
                    return
                with open(respuesta, "rb") as f:
                    self.responder(200, f.read(), "application/timestamp-reply")

    servidor = http.server.HTTPServer(("127.0.0.1", 0), Manejador)
    print("PUERTO %d" % servidor.server_address[1], flush=True)
    try:
        servidor.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    sys.exit(main())
