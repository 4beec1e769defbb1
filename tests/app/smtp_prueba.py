#!/usr/bin/env python3
"""Local SMTP server for the logger watch's tests (aiosmtpd): every message accepted is written
whole, as received, to CARPETA/NNN.eml, with the envelope's recipients in CARPETA/NNN.rcpt. Logins
(AUTH PLAIN/LOGIN over the plain connection) are accepted only for USUARIO and CONTRASENA.
Prints "PUERTO <n>" once it listens on 127.0.0.1; serves until killed.
"""
import argparse
import os
import signal
import socket
import threading
import warnings

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import AuthResult, LoginPassword


class Guardar:
    def __init__(self, carpeta):
        self.carpeta = carpeta
        self.n = 0

    async def handle_DATA(self, server, session, envelope):
        self.n += 1
        base = os.path.join(self.carpeta, "%03d" % self.n)
        with open(base + ".rcpt.tmp", "w") as f:
            f.write("\n".join(envelope.rcpt_tos))
        with open(base + ".eml.tmp", "wb") as f:
            f.write(envelope.original_content)
        os.rename(base + ".rcpt.tmp", base + ".rcpt")
        os.rename(base + ".eml.tmp", base + ".eml")
        return "250 OK"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("carpeta")
    ap.add_argument("usuario")
    ap.add_argument("contrasena")
    a = ap.parse_args()

    def autenticar(server, session, envelope, mechanism, auth_data):
        if isinstance(auth_data, LoginPassword) and auth_data.login.decode() == a.usuario \
                and auth_data.password.decode() == a.contrasena:
            return AuthResult(success=True)
        return AuthResult(success=False, handled=False)

    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        puerto = s.getsockname()[1]
    warnings.simplefilter("ignore")
    c = Controller(Guardar(a.carpeta), hostname="127.0.0.1", port=puerto,
                   authenticator=autenticar, auth_require_tls=False, auth_required=True)
    c.start()
    print("PUERTO %d" % puerto, flush=True)
    parar = threading.Event()
    signal.signal(signal.SIGTERM, lambda *_: parar.set())
    parar.wait()
    c.stop()


if __name__ == "__main__":
    main()
