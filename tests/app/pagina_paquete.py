#!/usr/bin/python3
"""Drives a package's page in headless Chromium and checks what an advertiser sees and does.

Usage: pagina_paquete.py PAQUETE [--capturas DIR] [--medir]

PAQUETE is a folder written by `fidentes paquete`. It is copied to a temporary folder (each
case that changes files gets its own copy) and served from 127.0.0.1 on a free port. Prints one
line per case, `OK nombre` or `FALLA nombre: cause`; exits 0 only when every case passed.
With --medir it prints `interactiva_ms N` and `comprobar_ms N` instead of running the cases.
"""

import argparse
import csv
import functools
import json
import http.server
import os
import pathlib
import re
import shutil
import socketserver
import sys
import tempfile
import threading
import traceback
import unicodedata
import urllib.parse

from selenium import webdriver
from selenium.common.exceptions import TimeoutException, WebDriverException
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support.ui import WebDriverWait

CHROMIUM = '/usr/bin/chromium'
CHROMEDRIVER = '/usr/bin/chromedriver'
ESCRITOS = ('OK', 'ya existía')
# Columns of the certificate the table shows, by the key the page gives each cell (data-col).
COLUMNAS = {'estacion': 'Estación', 'fecha': 'Fecha y hora', 'descripcion': 'Descripción',
            'titulo': 'Título', 'resultado': 'Resultado', 'comprobacion': 'Comprobación'}


class Falla(Exception):
    pass


def afirmar(cond, texto):
    if not cond:
        raise Falla(texto)


def normalizar(s):
    return ''.join(c for c in unicodedata.normalize('NFD', s) if unicodedata.category(c) != 'Mn').lower()


def sin_comilla(csv_valor, pagina_valor):
    """The certificate keeps a text a spreadsheet would take for a formula with a leading quote."""
    if csv_valor == pagina_valor:
        return True
    return pagina_valor[:1] in ('=', '+', '-', '@', '\t', '\r') and csv_valor == "'" + pagina_valor


def url_de(ruta):
    return '/'.join(urllib.parse.quote(p, safe='') for p in ruta.split('/'))


# ---------------------------------------------------------------------------------------------

class Paquete:
    """What the package holds, read from its files (not from the page)."""

    def __init__(self, carpeta):
        self.carpeta = pathlib.Path(carpeta)
        datos = (self.carpeta / 'datos.js').read_text(encoding='utf-8')
        afirmar(datos.startswith('window.FIDENTES_DATOS = '), 'datos.js no empieza con window.FIDENTES_DATOS')
        self.datos = json.loads(datos[len('window.FIDENTES_DATOS = '):].rstrip().rstrip(';'))
        self.csv_nombre = self.datos['constancia']
        self.firmado = bool(self.datos.get('firma'))
        self.filas = leer_csv(self.carpeta / self.csv_nombre)
        self.con_archivo = [f for f in self.filas if f['Archivo']]


def leer_csv(ruta):
    with open(ruta, encoding='utf-8-sig', newline='') as f:
        lector = csv.reader(f)
        cab = next(lector)
        filas = []
        for reg in lector:
            if not reg or reg == ['']:
                break
            filas.append(dict(zip(cab, reg)))
    return filas


class Servidor:
    """Serves a folder from 127.0.0.1 on a free port, in a thread."""

    def __init__(self, raiz):
        class Manejador(http.server.SimpleHTTPRequestHandler):
            def log_message(self, *a):
                pass

            def end_headers(self):
                self.send_header('Cache-Control', 'no-store')
                self.send_header('Accept-Ranges', 'bytes')
                super().end_headers()

            # Byte ranges, as any real web server has them: without them the audio cannot seek.
            def do_GET(self):
                m = re.fullmatch(r'bytes=(\d*)-(\d*)', self.headers.get('Range', '').strip())
                ruta = self.translate_path(self.path)
                if not m or not os.path.isfile(ruta) or m.group(1) == m.group(2) == '':
                    return super().do_GET()
                largo = os.path.getsize(ruta)
                if m.group(1):
                    ini, fin = int(m.group(1)), int(m.group(2)) if m.group(2) else largo - 1
                else:
                    ini, fin = max(0, largo - int(m.group(2))), largo - 1
                fin = min(fin, largo - 1)
                if ini > fin:
                    self.send_response(416)
                    self.send_header('Content-Range', 'bytes */%d' % largo)
                    self.end_headers()
                    return
                with open(ruta, 'rb') as f:
                    f.seek(ini)
                    cuerpo = f.read(fin - ini + 1)
                self.send_response(206)
                self.send_header('Content-Type', self.guess_type(ruta))
                self.send_header('Content-Range', 'bytes %d-%d/%d' % (ini, fin, largo))
                self.send_header('Content-Length', str(len(cuerpo)))
                self.end_headers()
                self.wfile.write(cuerpo)

        manejador = functools.partial(Manejador, directory=str(raiz))

        class Hilos(socketserver.ThreadingMixIn, http.server.HTTPServer):
            daemon_threads = True
            allow_reuse_address = True

        self.httpd = Hilos(('127.0.0.1', 0), manejador)
        self.puerto = self.httpd.server_address[1]
        self.hilo = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.hilo.start()

    def cerrar(self):
        self.httpd.shutdown()
        self.httpd.server_close()


def navegador(perfil):
    op = webdriver.ChromeOptions()
    op.binary_location = CHROMIUM
    op.add_argument('--headless=new')
    op.add_argument('--autoplay-policy=no-user-gesture-required')
    op.add_argument('--user-data-dir=' + str(perfil))
    op.add_argument('--window-size=1280,900')
    op.add_argument('--disable-gpu')
    op.add_argument('--no-first-run')
    op.add_argument('--disable-dev-shm-usage')
    if os.geteuid() == 0:
        op.add_argument('--no-sandbox')
    return webdriver.Chrome(service=Service(CHROMEDRIVER), options=op)


# ---------------------------------------------------------------------------------------------

class Prueba:
    def __init__(self, paquete, tmp, medir=False):
        self.original = pathlib.Path(paquete)
        self.tmp = pathlib.Path(tmp)
        self.raiz = self.tmp / 'www'
        self.raiz.mkdir()
        self.copias = 0
        # Measuring changes nothing: the package is served where it is, not copied.
        if medir:
            (self.raiz / 'p0').mkdir()
            self.base = self.raiz / 'p0' / self.original.name
            self.base.symlink_to(self.original, target_is_directory=True)
        else:
            self.base = self.copia()
        self.paq = Paquete(self.base)
        self.servidor = Servidor(self.raiz)
        self.nav = navegador(self.tmp / 'perfil')

    def cerrar(self):
        try:
            self.nav.quit()
        finally:
            self.servidor.cerrar()

    def copia(self):
        """A fresh copy of the package that a case may change."""
        self.copias += 1
        destino = self.raiz / ('p%d' % self.copias) / self.original.name
        shutil.copytree(self.original, destino)
        return destino

    def abrir_http(self, carpeta):
        rel = carpeta.relative_to(self.raiz).as_posix()
        self.nav.get('http://127.0.0.1:%d/%s/index.html' % (self.servidor.puerto, url_de(rel)))
        self.esperar_lista()

    def abrir_file(self, carpeta):
        self.nav.get((carpeta / 'index.html').as_uri())
        self.esperar_lista()

    def esperar(self, cond, segundos, que):
        try:
            return WebDriverWait(self.nav, segundos, poll_frequency=0.05).until(lambda d: cond())
        except TimeoutException:
            raise Falla('no ocurrió en %g s: %s' % (segundos, que))

    def js(self, codigo, *args):
        return self.nav.execute_script(codigo, *args)

    def esperar_lista(self):
        self.esperar(lambda: self.js('return typeof window.FIDENTES_LISTA === "number"'), 20,
                     'la página no terminó de listar las filas')

    def filas_pagina(self, solo_visibles=True):
        return self.js('''
            const r = [];
            for (const tr of document.querySelectorAll('#filas tr')) {
              if (arguments[0] && tr.hidden) continue;
              const f = {};
              for (const td of tr.querySelectorAll('td')) f[td.dataset.col] = td.textContent;
              f.archivo = tr.dataset.archivo;
              f.integridad = tr.dataset.integridad || null;
              r.push(f);
            }
            return r;''', solo_visibles)

    def fila_tr(self, archivo):
        for tr in self.nav.find_elements(By.CSS_SELECTOR, '#filas tr'):
            if tr.get_attribute('data-archivo') == archivo:
                return tr
        raise Falla('no hay fila para %s' % archivo)

    def comprobar(self, segundos=120):
        self.nav.find_element(By.ID, 'comprobar').click()
        return self.esperar_comprobacion(segundos)

    def esperar_comprobacion(self, segundos=120):
        self.esperar(lambda: self.js('return document.getElementById("integridad").dataset.estado') != 'pendiente',
                     segundos, 'la comprobación no terminó')
        return (self.js('return document.getElementById("integridad").dataset.estado'),
                self.js('return document.getElementById("firma").dataset.estado'))

    def firma_esperada(self):
        return 'valida' if self.paq.firmado else 'sin-firma'

    def esperar_sonando(self, archivo, que):
        fin = url_de(archivo)
        self.esperar(lambda: self.js('''
            const a = document.getElementById('reproductor');
            return a.currentSrc.endsWith(arguments[0]) && !a.paused && a.currentTime > 0.3;''', fin),
            20, 'el reproductor no avanzó con ' + que)

    # ---- Cases ----

    def caso_filas(self):
        self.abrir_http(self.base)
        csv_filas = self.paq.filas
        pag = self.filas_pagina()
        afirmar(len(pag) == len(csv_filas), 'la tabla tiene %d filas y la constancia %d' % (len(pag), len(csv_filas)))
        for i, (p, c) in enumerate(zip(pag, csv_filas)):
            afirmar(p['archivo'] == c['Archivo'], 'fila %d: archivo %r, la constancia dice %r' % (i + 1, p['archivo'], c['Archivo']))
            for clave, columna in COLUMNAS.items():
                if columna not in c:
                    continue
                afirmar(clave in p, 'la tabla no muestra la columna %s' % columna)
                afirmar(sin_comilla(c[columna], p[clave]),
                        'fila %d, %s: la tabla dice %r y la constancia %r' % (i + 1, columna, p[clave], c[columna]))
            afirmar((p['integridad'] == 'pendiente') == bool(c['Archivo']),
                    'fila %d: data-integridad %r' % (i + 1, p['integridad']))

        # Sorting: by date (the page's sortable form), both ways; by description from the keyboard.
        def fecha(f):
            d, h = f['fecha'].split(' ')
            return tuple(reversed(d.split('/'))) + (h,)

        def boton(col):
            return self.nav.find_element(By.CSS_SELECTOR, 'th[data-col="%s"] button' % col)

        def aria(col):
            return self.js('return document.querySelector(\'th[data-col="%s"]\').getAttribute("aria-sort")' % col)

        boton('fecha').click()
        fechas = [fecha(f) for f in self.filas_pagina()]
        afirmar(fechas == sorted(fechas) and aria('fecha') == 'ascending', 'no ordenó por fecha ascendente')
        boton('fecha').click()
        fechas = [fecha(f) for f in self.filas_pagina()]
        afirmar(fechas == sorted(fechas, reverse=True) and aria('fecha') == 'descending', 'no ordenó por fecha descendente')
        b = boton('descripcion')
        self.js('arguments[0].focus()', b)
        b.send_keys(Keys.ENTER)
        self.esperar(lambda: aria('descripcion') == 'ascending', 5, 'Enter en el encabezado Descripción no ordenó')
        afirmar(aria('fecha') is None, 'Fecha sigue marcada como ordenada')
        ordenada = self.js('''
            const c = new Intl.Collator('es', {numeric: true, sensitivity: 'base'});
            const v = [...document.querySelectorAll('#filas td[data-col=descripcion]')].map(td => td.textContent);
            return v.every((x, i) => i === 0 || c.compare(v[i - 1], x) <= 0);''')
        afirmar(ordenada, 'no ordenó por descripción')
        afirmar(len(self.filas_pagina()) == len(csv_filas), 'ordenar perdió filas')

        # Text filter: a term that picks some rows but not all, when there is one.
        todas = self.filas_pagina()
        textos = [normalizar('\x01'.join(f.get(k, '') for k in ('estacion', 'fecha', 'descripcion', 'titulo', 'resultado', 'comprobacion')))
                  for f in todas]
        candidatos = [f[k] for f in todas for k in ('descripcion', 'titulo', 'estacion') if f.get(k)]
        termino = None
        for cand in candidatos:
            t = cand.split('\n')[0].strip()
            n = sum(1 for x in textos if normalizar(t) in x)
            if t and 0 < n < len(todas):
                termino = t
                break
        termino = termino or candidatos[0].split('\n')[0].strip()
        filtro = self.nav.find_element(By.ID, 'filtro')
        filtro.clear()
        filtro.send_keys(termino.upper())
        esperadas = sum(1 for x in textos if normalizar(termino) in x)
        self.esperar(lambda: len(self.filas_pagina()) == esperadas, 5,
                     'el filtro %r debía dejar %d filas' % (termino, esperadas))
        for f in self.filas_pagina():
            afirmar(any(normalizar(termino) in normalizar(f.get(k, '')) for k in COLUMNAS),
                    'el filtro dejó una fila sin %r' % termino)
        filtro.send_keys('zzzqqq-no-existe')
        self.esperar(lambda: len(self.filas_pagina()) == 0, 5, 'un filtro sin coincidencias dejó filas')
        afirmar(self.nav.find_element(By.ID, 'sin-filas').is_displayed(), 'sin aviso de que ninguna fila coincide')
        self.js('const f = document.getElementById("filtro"); f.value = ""; f.dispatchEvent(new Event("input"));')
        self.esperar(lambda: len(self.filas_pagina()) == len(csv_filas), 5, 'vaciar el filtro no mostró todas las filas')

        # "Solo con problemas" before any check: failed rows and those the audio check did not verify.
        con_problemas = sorted(f['Archivo'] + '|' + f['Fecha y hora'] for f in csv_filas
                               if f['Resultado'] not in ESCRITOS or (f.get('Comprobación') and f['Comprobación'] != 'Verificado'))
        self.nav.find_element(By.ID, 'solo-problemas').click()
        self.esperar(lambda: sorted(f['archivo'] + '|' + f['fecha'] for f in self.filas_pagina()) == con_problemas, 5,
                     '"Solo con problemas" debía dejar %d filas' % len(con_problemas))
        self.nav.find_element(By.ID, 'solo-problemas').click()
        self.esperar(lambda: len(self.filas_pagina()) == len(csv_filas), 5, 'quitar "Solo con problemas" no mostró todas')

    def pixeles_dibujados(self):
        return self.js('''
            const c = document.getElementById('onda');
            const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
            const f = [d[0], d[1], d[2]];
            let n = 0;
            for (let i = 0; i < d.length; i += 4)
              if (d[i] !== f[0] || d[i + 1] !== f[1] || d[i + 2] !== f[2]) n++;
            return n;''')

    def caso_reproduce(self):
        afirmar(len(self.paq.con_archivo) >= 1, 'el paquete no tiene fidentes')
        self.abrir_http(self.base)
        primero = self.paq.con_archivo[0]['Archivo']
        self.fila_tr(primero).click()
        self.esperar_sonando(primero, 'un clic en la fila')
        afirmar(self.pixeles_dibujados() > 500, 'la onda no se dibujó')
        enlace = self.nav.find_element(By.ID, 'descargar')
        afirmar(enlace.get_attribute('download') is not None, 'el enlace de descarga no tiene download')
        afirmar(enlace.get_attribute('href').endswith('/' + url_de(primero)),
                'el enlace de descarga apunta a %s' % enlace.get_attribute('href'))

        # Seeking: a click on the canvas at 3/4 of its width, then the arrow keys.
        lienzo = self.nav.find_element(By.ID, 'onda')
        dur = self.js('return document.getElementById("reproductor").duration')
        ancho = lienzo.size['width']
        webdriver.ActionChains(self.nav).move_to_element_with_offset(lienzo, int(ancho * 0.75) - ancho // 2, 0).click().perform()
        t = self.js('return document.getElementById("reproductor").currentTime')
        afirmar(abs(t - 0.75 * dur) < 2.5, 'un clic al 75%% de la onda llevó a %.1f s de %.1f' % (t, dur))
        self.js('document.getElementById("reproductor").pause()')
        t0 = self.js('return document.getElementById("reproductor").currentTime')
        lienzo.send_keys(Keys.ARROW_LEFT)
        t1 = self.js('return document.getElementById("reproductor").currentTime')
        afirmar(t1 < t0 - 1, 'la flecha izquierda no retrocedió (%.1f → %.1f)' % (t0, t1))

        if len(self.paq.con_archivo) >= 2:
            segundo = self.paq.con_archivo[1]['Archivo']
            tr = self.fila_tr(segundo)
            self.js('arguments[0].focus()', tr)
            tr.send_keys(Keys.ENTER)
            self.esperar_sonando(segundo, 'Enter en otra fila')
            afirmar(self.nav.find_element(By.ID, 'descargar').get_attribute('href').endswith('/' + url_de(segundo)),
                    'el enlace de descarga no siguió a la fila elegida')
            afirmar(tr.get_attribute('aria-current') == 'true', 'la fila elegida no queda marcada')

    def comprobar_todo(self, ya_empezada=False):
        integ, firma = self.esperar_comprobacion() if ya_empezada else self.comprobar()
        filas = self.filas_pagina(False)
        mal = [f['archivo'] + ': ' + str(f['integridad']) for f in filas if f['archivo'] and f['integridad'] != 'correcto']
        afirmar(not mal, 'filas no correctas: ' + '; '.join(mal[:5]))
        afirmar(integ == 'correcto', 'integridad %s: %s' % (integ, self.nav.find_element(By.ID, 'problemas').text))
        afirmar(firma == self.firma_esperada(), 'firma %s (se esperaba %s): %s' % (
            firma, self.firma_esperada(), self.nav.find_element(By.ID, 'firma').text))

    def caso_comprobar(self):
        self.abrir_http(self.base)
        self.comprobar_todo()

    def caso_alterado(self):
        afirmar(self.paq.con_archivo, 'el paquete no tiene fidentes')
        carpeta = self.copia()
        archivo = self.paq.con_archivo[0]['Archivo']
        ruta = carpeta / archivo
        datos = bytearray(ruta.read_bytes())
        datos[len(datos) // 2] ^= 0x01
        ruta.write_bytes(bytes(datos))
        self.abrir_http(carpeta)
        integ, firma = self.comprobar()
        for f in self.filas_pagina(False):
            if not f['archivo']:
                continue
            esperado = 'alterado' if f['archivo'] == archivo else 'correcto'
            afirmar(f['integridad'] == esperado, '%s: %s, se esperaba %s' % (f['archivo'], f['integridad'], esperado))
        afirmar(integ == 'alterado', 'integridad %s con un fidente alterado' % integ)
        afirmar(firma == self.firma_esperada(), 'firma %s con la constancia intacta' % firma)

    def caso_csv_cambiado(self):
        afirmar(self.paq.con_archivo, 'el paquete no tiene fidentes')
        carpeta = self.copia()
        ruta = carpeta / self.paq.csv_nombre
        datos = bytearray(ruta.read_bytes())
        if self.paq.firmado:
            # First digit after the header: the first row's date.
            i = datos.index(b'\n') + 1
            while not (0x30 <= datos[i] <= 0x39):
                i += 1
            datos[i] = 0x30 + (datos[i] - 0x30 + 1) % 10
            ruta.write_bytes(bytes(datos))
            self.abrir_http(carpeta)
            integ, firma = self.comprobar()
            afirmar(firma == 'no-valida', 'firma %s con la constancia cambiada' % firma)
            afirmar('modificada' in self.nav.find_element(By.ID, 'problemas').text, 'la página no dice que la constancia fue modificada')
        else:
            # Unsigned: a changed hash in the certificate makes its proof not match.
            sha = self.paq.con_archivo[0]['SHA-256'].encode()
            i = datos.index(sha)
            datos[i] = ord('0') if datos[i] != ord('0') else ord('1')
            ruta.write_bytes(bytes(datos))
            self.abrir_http(carpeta)
            integ, firma = self.comprobar()
            afirmar(firma == 'sin-firma', 'firma %s en un paquete sin firmar' % firma)
            afirmar(integ == 'alterado', 'integridad %s con un SHA-256 cambiado' % integ)

    def caso_falta(self):
        afirmar(self.paq.con_archivo, 'el paquete no tiene fidentes')
        carpeta = self.copia()
        archivo = self.paq.con_archivo[-1]['Archivo']
        (carpeta / archivo).unlink()
        self.abrir_http(carpeta)
        integ, firma = self.comprobar()
        for f in self.filas_pagina(False):
            if not f['archivo']:
                continue
            esperado = 'falta' if f['archivo'] == archivo else 'correcto'
            afirmar(f['integridad'] == esperado, '%s: %s, se esperaba %s' % (f['archivo'], f['integridad'], esperado))
        afirmar(integ == 'alterado', 'integridad %s con un fidente que falta' % integ)
        afirmar(firma == self.firma_esperada(), 'firma %s' % firma)

    def caso_file(self):
        afirmar(self.paq.con_archivo, 'el paquete no tiene fidentes')
        self.abrir_file(self.base)
        n = len(self.filas_pagina())
        afirmar(n == len(self.paq.filas), 'desde file:// la tabla tiene %d filas y la constancia %d' % (n, len(self.paq.filas)))
        archivo = self.paq.con_archivo[0]['Archivo']
        tr = self.fila_tr(archivo)
        self.js('arguments[0].focus()', tr)
        tr.send_keys(Keys.ENTER)
        self.esperar_sonando(archivo, 'Enter en una fila desde file://')
        afirmar(self.nav.find_element(By.ID, 'elegir-carpeta').is_displayed(), 'desde file:// no se ofrece elegir la carpeta')
        entrada = self.nav.find_element(By.ID, 'carpeta')
        try:
            entrada.send_keys(str(self.base))
        except WebDriverException as e:
            return 'chromedriver no pudo elegir la carpeta: %s' % str(e).splitlines()[0]
        self.comprobar_todo(ya_empezada=True)
        return None

    def capturas(self, dir_):
        dir_ = pathlib.Path(dir_)
        dir_.mkdir(parents=True, exist_ok=True)
        for nombre, ancho, alto, movil in (('escritorio.png', 1280, 900, False), ('movil.png', 360, 740, True)):
            self.nav.execute_cdp_cmd('Emulation.setDeviceMetricsOverride',
                                     {'width': ancho, 'height': alto, 'deviceScaleFactor': 1, 'mobile': movil})
            self.abrir_http(self.base)
            archivo = self.paq.con_archivo[0]['Archivo']
            self.fila_tr(archivo).click()
            self.esperar_sonando(archivo, 'la captura ' + nombre)
            self.comprobar()
            self.js('document.getElementById("reproductor").pause(); window.scrollTo(0, 0)')
            self.nav.save_screenshot(str(dir_ / nombre))
            ancho_doc, anchos = self.js('''
                const w = document.documentElement.clientWidth;
                return [document.documentElement.scrollWidth,
                        [...document.querySelectorAll('body *')]
                          .filter(e => e.getBoundingClientRect().right > w + 1 && !e.closest('.tabla-marco'))
                          .map(e => e.tagName.toLowerCase() + (e.id ? '#' + e.id : '')).slice(0, 5)];''')
            afirmar(ancho_doc <= ancho + 1, '%s: la página es más ancha (%d px) que la pantalla: %s' % (
                nombre, ancho_doc, ', '.join(anchos)))
        self.nav.execute_cdp_cmd('Emulation.clearDeviceMetricsOverride', {})

    def medir(self):
        vals = []
        for _ in range(3):
            self.abrir_http(self.base)
            vals.append(self.js('return window.FIDENTES_LISTA'))
        print('interactiva_ms %d' % round(sorted(vals)[1]), flush=True)
        self.abrir_http(self.base)
        self.js('window.__clic = performance.now(); document.getElementById("comprobar").click();')
        integ, firma = self.esperar_comprobacion(300)
        ms = self.js('return window.FIDENTES_COMPROBADA - window.__clic')
        print('comprobar_ms %d' % round(ms), flush=True)
        if integ != 'correcto':
            print('# integridad %s, firma %s' % (integ, firma), file=sys.stderr)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument('paquete')
    ap.add_argument('--capturas')
    ap.add_argument('--medir', action='store_true')
    a = ap.parse_args()
    if not os.path.isfile(os.path.join(a.paquete, 'index.html')):
        print('FALLA paquete: %s no tiene index.html' % a.paquete)
        return 1
    tmp = tempfile.mkdtemp(prefix='pagina_paquete_')
    fallas = 0
    prueba = None
    try:
        try:
            prueba = Prueba(os.path.abspath(a.paquete), tmp, a.medir)
        except Exception as e:
            print('FALLA paquete: %s: %s' % (type(e).__name__, str(e).splitlines()[0] if str(e) else ''), flush=True)
            return 1
        if a.medir:
            prueba.medir()
            return 0
        casos = [('filas', prueba.caso_filas), ('reproduce', prueba.caso_reproduce),
                 ('comprobar', prueba.caso_comprobar), ('alterado', prueba.caso_alterado),
                 ('csv-cambiado', prueba.caso_csv_cambiado), ('falta', prueba.caso_falta),
                 ('file', prueba.caso_file)]
        if a.capturas:
            casos.append(('capturas', lambda: prueba.capturas(a.capturas)))
        for nombre, caso in casos:
            try:
                nota = caso()
                print('OK %s%s' % (nombre, ' (%s)' % nota if nota else ''), flush=True)
            except Falla as e:
                fallas += 1
                print('FALLA %s: %s' % (nombre, e), flush=True)
            except Exception as e:  # a broken case must not hide the others
                fallas += 1
                print('FALLA %s: %s: %s' % (nombre, type(e).__name__, str(e).splitlines()[0] if str(e) else ''), flush=True)
                traceback.print_exc(file=sys.stderr)
    finally:
        if prueba:
            prueba.cerrar()
        shutil.rmtree(tmp, ignore_errors=True)
    return 1 if fallas else 0


if __name__ == '__main__':
    sys.exit(main())
