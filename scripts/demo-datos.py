#!/usr/bin/env python3
"""Demo data: a play log for yesterday and today in the report server, and the logger's
hourly recordings for the demo hours (a quiet tone bed with each spot's key spoken at its
start, so a cut proof can be heard to be right).

usage: demo-datos.py SQL_OUT LOGGER_DIR HORAS...   (hours like 2024-03-15T06)
"""
import concurrent.futures
import datetime as dt
import os
import random
import subprocess
import sys
import tempfile
import wave

TASA = 22050

CLIENTES = [("COCA01", "Coca-Cola", "Navidad en familia"), ("BIMBO02", "Bimbo", "Pan tostado"),
            ("TELCEL3", "Telcel", "Planes sin límite"), ("LALA04", "Lala", "Leche deslactosada"),
            ("OXXO05", "Oxxo", "Promoción 2x1"), ("LIVER06", "Liverpool", "Venta nocturna")]
CANCIONES = [("Luis Miguel", "La incondicional"), ("Natalia Lafourcade", "Hasta la raíz"),
             ("Café Tacvba", "Eres"), ("Juanes", "La camisa negra"), ("Shakira", "Ojos así"),
             ("Maná", "Labios compartidos"), ("Julieta Venegas", "Me voy")]


def sql_texto(s):
    return "'" + s.replace("\\", "\\\\").replace("'", "\\'") + "'"


def sql_fecha(t):
    return "'" + t.strftime("%Y-%m-%d %H:%M:%S") + "'"


def plan_de_hora(inicio, rnd):
    """Rows (start, seconds, kind, key, performer, title) of one clock hour."""
    filas = []
    t = inicio
    fin = inicio + dt.timedelta(hours=1)
    filas.append((t, 240, 6, "", "Noticiero", "Resumen informativo"))
    t += dt.timedelta(seconds=240 + 6)  # a gap: the announcer speaks
    minuto_bloque = 15
    while t < fin - dt.timedelta(minutes=5):
        if t >= inicio + dt.timedelta(minutes=minuto_bloque):
            for clave, cliente, titulo in rnd.sample(CLIENTES, 4):
                filas.append((t, 30, 2, clave, cliente, titulo))
                t += dt.timedelta(seconds=30)
            filas.append((t, 20, 4, "", "Locutor", "Voicetrack"))
            t += dt.timedelta(seconds=20 + rnd.choice([2, 7]))
            minuto_bloque += 15
        interprete, titulo = rnd.choice(CANCIONES)
        largo = rnd.randint(170, 250)
        filas.append((t, largo, 1, "", interprete, titulo))
        t += dt.timedelta(seconds=largo + rnd.choice([0, 1, 8]))
    # The last block runs into the next hour: one commercial crosses it.
    t = fin - dt.timedelta(seconds=75)
    for clave, cliente, titulo in rnd.sample(CLIENTES, 3):
        filas.append((t, 30, 2, clave, cliente, titulo))
        t += dt.timedelta(seconds=30)
    return filas


def grabar_hora(h, filas, logger):
    """The logger's recording of clock hour h; an existing one is kept."""
    carpeta = os.path.join(logger, h.strftime("%Y %m"))
    os.makedirs(carpeta, exist_ok=True)
    destino = os.path.join(carpeta, h.strftime("%Y%m%d_%H%M%S") + ".m4a")
    if os.path.exists(destino):
        return None
    with tempfile.TemporaryDirectory() as tmp:
        # The voice track of the hour: silence with each item spoken at its start
        # (espeak-ng speaks 16-bit mono at 22050 Hz).
        voz = bytearray(3600 * TASA * 2)
        for (t, largo, tipo, clave, interprete, titulo) in filas:
            desfase = (t - h).total_seconds()
            if not (0 <= desfase < 3600):
                continue
            texto = f"{interprete}. {clave}" if clave else interprete
            wav = os.path.join(tmp, "v.wav")
            subprocess.run(["espeak-ng", "-v", "es-419", "-s", "150", "-w", wav, texto], check=True)
            with wave.open(wav) as w:
                datos = w.readframes(w.getnframes())
            inicio = int(desfase * TASA) * 2
            datos = datos[: len(voz) - inicio]
            voz[inicio: inicio + len(datos)] = datos
        crudo = os.path.join(tmp, "voz.raw")
        with open(crudo, "wb") as f:
            f.write(voz)
        # A quiet tone bed under the voice; 22050 Hz keeps the encoding quick.
        subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-y",
                        "-f", "s16le", "-ar", str(TASA), "-ac", "1", "-i", crudo,
                        "-f", "lavfi", "-i", f"sine=frequency=220:sample_rate={TASA}:duration=3600",
                        "-filter_complex", "[1:a]volume=0.05[b];[0:a][b]amix=inputs=2:normalize=0:duration=first[out]",
                        "-map", "[out]", "-ac", "1", "-c:a", "aac", "-b:a", "64k",
                        destino + ".tmp.m4a"], check=True)
    os.replace(destino + ".tmp.m4a", destino)
    return destino


def main():
    sql_out, logger = sys.argv[1], sys.argv[2]
    horas = [dt.datetime.strptime(h, "%Y-%m-%dT%H") for h in sys.argv[3:]]
    rnd = random.Random(985)
    filas = []
    for h in horas:
        filas += [f for f in plan_de_hora(h, rnd) if f[0] < h + dt.timedelta(hours=1)]
    # Rows past the last demo hour would point at air that was not recorded.
    ultimo = max(horas) + dt.timedelta(hours=1)
    filas = [f for f in filas if f[0] + dt.timedelta(seconds=f[1]) <= ultimo or f[0] < ultimo]

    meses = sorted({(f[0].year, f[0].month) for f in filas})
    with open(sql_out, "w", encoding="utf-8") as s:
        for anio, mes in meses:
            bd = f"REPORTES_ONDARIS_{anio}"
            s.write(f"CREATE DATABASE IF NOT EXISTS {bd};\n")
            s.write(f"CREATE TABLE IF NOT EXISTS {bd}.R{mes:02d} (`ID` int(11) NOT NULL auto_increment, PRIMARY KEY (`ID`),"
                    " `TS` TIMESTAMP NULL DEFAULT CURRENT_TIMESTAMP ON UPDATE CURRENT_TIMESTAMP,"
                    " `Borrado` TINYINT(1) UNSIGNED DEFAULT 0, `Extra` BLOB NULL,"
                    " `Fecha` datetime default NULL, INDEX IDXFecha(Fecha), `Tipo` integer(11) default NULL, INDEX IDXTipo(Tipo),"
                    " `Clave` varchar(30) default NULL, INDEX IDXClave(Clave), `Interprete` varchar(200) default NULL,"
                    " `Titulo` varchar(200) default NULL, `Autor` varchar(200) default NULL, `FechaFin` datetime default NULL,"
                    " `Duracion` double default NULL, `TipoAudio` integer(11) default NULL, `Categoria` varchar(20) default NULL,"
                    " `Archivo` varchar(255) default NULL, `Contrato` varchar(50) default NULL, `Fuente` varchar(25) default NULL,"
                    " `Usuario` varchar(100) default NULL, `Error` varchar(200) default NULL, `Siglas` varchar(20) default NULL,"
                    " `Comando` varchar(200) default NULL, `Cue` double default NULL, `BassChannel` bigint default NULL,"
                    " `VersionOndaris` varchar(20) default NULL) COLLATE='utf8_general_ci' ENGINE=MyISAM;\n")
            s.write(f"DELETE FROM {bd}.R{mes:02d};\n")
        for (t, largo, tipo, clave, interprete, titulo) in filas:
            bd = f"REPORTES_ONDARIS_{t.year}.R{t.month:02d}"
            s.write(f"INSERT INTO {bd} (Fecha, Tipo, Clave, Interprete, Titulo, FechaFin, Duracion, TipoAudio, Fuente)"
                    f" VALUES ({sql_fecha(t)}, 1, {sql_texto(clave)}, {sql_texto(interprete)}, {sql_texto(titulo)},"
                    f" {sql_fecha(t + dt.timedelta(seconds=largo))}, {largo}, {tipo}, 'PAUTA');\n")

    with concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count() or 2) as grupo:
        for r in grupo.map(lambda h: grabar_hora(h, filas, logger), horas):
            if r:
                print("grabación", r, flush=True)

if __name__ == "__main__":
    main()
