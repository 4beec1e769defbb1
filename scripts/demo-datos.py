#!/usr/bin/env python3
"""Demo data: a play log in the report server, the spots it aired (the automation's files, as
the report's Archivo names them on its Windows computer) and the logger's hourly recordings of
the air, with the spots at the times the log says, through a broadcast chain. A second logger
records the same air with its clock a known number of seconds off.

usage: demo-datos.py --sql SQL --audios DIR --grabador DIR
                     [--grabador-adelantado DIR --adelanto S] HORAS...   (hours like 2024-03-15T07)

Everything is made only when missing, so a re-run for another day reuses the spots and the
recordings already made: the log of an hour depends only on the hour.
"""
import argparse
import array
import concurrent.futures
import datetime as dt
import math
import os
import random
import subprocess
import sys
import tempfile
import wave

TASA_SPOT = 44100  # the spots, as the automation keeps them
TASA = 22050  # the air and the logger's recordings: mono at the rate loggers keep speech
MARGEN_AIRE = 60  # air beyond the hours, for a logger clock up to this far off
CARPETA_WINDOWS = "D:\\Audios\\Comerciales\\"
SUBCARPETA = "Comerciales"

# The advertisers and their spots: (key, client, title, seconds, spoken text or melody seed).
# Half are speech over a soft bed, half music-like, as the audio check meets them.
ANUNCIOS = [
    ("COCA01", "Coca-Cola", "Navidad en familia", 30,
     "Esta Navidad, reúnete con los tuyos alrededor de la mesa. Coca-Cola. Destapa la "
     "felicidad en familia."),
    ("BIMBO02", "Bimbo", "Pan tostado", 20, 3),
    ("TELCEL3", "Telcel", "Planes sin límite", 30,
     "Con los planes sin límite de Telcel, habla, navega y comparte todo el mes. Consulta "
     "términos y condiciones en telcel punto com."),
    ("LALA04", "Lala", "Leche deslactosada", 30, 5),
    ("OXXO05", "Oxxo", "Promoción 2x1", 20,
     "Dos por uno en Oxxo. Este fin de semana, llévate dos y paga solo uno."),
    ("LIVER06", "Liverpool", "Venta nocturna", 30, 8),
    ("ELEKTRA7", "Elektra", "Buen Fin", 30,
     "Llegó el Buen Fin a Elektra: pantallas, celulares y motos con pagos semanales. "
     "Te esperamos en tu tienda más cercana."),
    ("SORIANA8", "Soriana", "Julio regalado", 20, 11),
]
CANCIONES = [("Luis Miguel", "La incondicional"), ("Natalia Lafourcade", "Hasta la raíz"),
             ("Café Tacvba", "Eres"), ("Juanes", "La camisa negra"), ("Shakira", "Ojos así"),
             ("Maná", "Labios compartidos"), ("Julieta Venegas", "Me voy")]


def nombre_spot(i):
    return f"Spot {i + 1:02d}.mp3"


def num(v):
    return f"{v:.10g}"


def correr(cmd, **kw):
    r = subprocess.run(cmd, stdin=subprocess.DEVNULL, capture_output=True, **kw)
    if r.returncode != 0:
        sys.exit(f"falló: {' '.join(cmd)}\n{r.stderr.decode(errors='replace')}")
    return r.stdout


def melodia(paso, semilla, volumen):
    """One note every `paso` seconds from a pentatonic scale picked by a hash of the note's
    index, each with a pluck's decay, plus a noise hit every other note."""
    n = f"floor(t/{num(paso)})"
    grado = f"mod(floor(abs(sin(({n}+1)*{num(12.9898 + semilla)}))*43758.5453),5)"
    semitono = f"(2*{grado}+gte({grado},3))"
    octava = f"mod(floor(abs(sin(({n}+3)*{num(78.233 + semilla)}))*1000),2)"
    f = f"({num(196 + 11 * (semilla % 7))}*pow(2,({semitono})/12+{octava}))"
    fase = f"mod(t,{num(paso)})"
    return (f"{volumen}*(sin(2*PI*{f}*t)*exp(-6*{fase})+0.5*sin(4*PI*{f}*t)*exp(-9*{fase})"
            f"+0.6*(random(0)*2-1)*exp(-40*{fase})*mod({n},2))")


def pcm(ruta, tasa=TASA):
    """The file decoded as 16-bit mono at `tasa`, as the automation plays it."""
    return correr(["ffmpeg", "-nostdin", "-v", "error", "-i", ruta, "-ac", "1", "-ar", str(tasa),
                   "-f", "s16le", "-"])


def crear_spot(destino, segundos, contenido, semilla, tmp):
    """A speech spot (the text spoken over a bed of slow chords) or a music-like one, as MP3."""
    parcial = os.path.join(tmp, os.path.basename(destino))
    if isinstance(contenido, str):
        voz = os.path.join(tmp, f"voz{semilla}.wav")
        correr(["espeak-ng", "-v", "es-419", "-s", "150", "-w", voz, contenido])
        with wave.open(voz) as w:
            largo_voz = w.getnframes() / w.getframerate()
        segundos = max(segundos, math.ceil(largo_voz + 2))
        lecho = (f"0.06*(sin(2*PI*{num(110 + semilla * 7)}*t)+sin(2*PI*{num(138.6 + semilla * 9)}*t)"
                 f"+sin(2*PI*{num(164.8 + semilla * 5)}*t))*(0.6+0.4*sin(2*PI*t/{3 + semilla % 3}))")
        correr(["ffmpeg", "-nostdin", "-v", "error", "-y", "-i", voz,
                "-f", "lavfi", "-i", f"aevalsrc='{lecho}':s={TASA_SPOT}:d={segundos}",
                "-filter_complex",
                f"[0:a]aresample={TASA_SPOT},adelay=500:all=1[v];"
                f"[v][1:a]amix=inputs=2:duration=longest:normalize=0,"
                f"afade=t=out:st={segundos - 1}:d=1,aformat=channel_layouts=stereo",
                "-c:a", "libmp3lame", "-b:a", "128k", parcial])
    else:
        paso = 0.18 + 0.02 * (contenido % 5)
        correr(["ffmpeg", "-nostdin", "-v", "error", "-y",
                "-f", "lavfi", "-i", f"aevalsrc='{melodia(paso, contenido, 0.35)}':s={TASA_SPOT}:d={segundos}",
                "-af", f"afade=t=out:st={segundos - 0.8}:d=0.8,aformat=channel_layouts=stereo",
                "-c:a", "libmp3lame", "-b:a", "128k", parcial])
    os.replace(parcial, destino)


def crear_spots(carpeta, tmp):
    """The spots missing from the automation's folder; their decoded air and length by key."""
    os.makedirs(carpeta, exist_ok=True)
    faltan = [(i, a) for i, a in enumerate(ANUNCIOS)
              if not os.path.exists(os.path.join(carpeta, nombre_spot(i)))]
    with concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count() or 2) as grupo:
        list(grupo.map(lambda x: crear_spot(os.path.join(carpeta, nombre_spot(x[0])), x[1][3],
                                            x[1][4], x[0] + 1, tmp), faltan))
    return {a[0]: pcm(os.path.join(carpeta, nombre_spot(i))) for i, a in enumerate(ANUNCIOS)}


def plan_de_hora(inicio, desde, largos):
    """Rows (start, seconds, kind, key, performer, title, file) of one clock hour, from `desde`
    (where the hour before left off). The hour alone decides them, so a recording made on an
    earlier day still matches the log written today."""
    rnd = random.Random(inicio.strftime("%Y%m%d%H"))
    filas = []
    t = desde
    fin = inicio + dt.timedelta(hours=1)
    filas.append((t, 240, 6, "", "Noticiero", "Resumen informativo", ""))
    t += dt.timedelta(seconds=240 + 6)  # a gap: the announcer speaks

    def bloque(cuantos):
        nonlocal t
        for i in sorted(rnd.sample(range(len(ANUNCIOS)), cuantos)):
            clave, cliente, titulo = ANUNCIOS[i][:3]
            largo = largos[clave]
            filas.append((t, largo, 2, clave, cliente, titulo, CARPETA_WINDOWS + nombre_spot(i)))
            t += dt.timedelta(seconds=math.ceil(largo))

    minuto_bloque = 15
    while t < fin - dt.timedelta(minutes=5):
        if t >= inicio + dt.timedelta(minutes=minuto_bloque):
            bloque(4)
            filas.append((t, 20, 4, "", "Locutor", "Voicetrack", ""))
            t += dt.timedelta(seconds=20 + rnd.choice([2, 7]))
            minuto_bloque += 15
        interprete, titulo = rnd.choice(CANCIONES)
        largo = rnd.randint(170, 250)
        filas.append((t, largo, 1, "", interprete, titulo, ""))
        t += dt.timedelta(seconds=largo + rnd.choice([0, 1, 8]))
    # The last block runs into the next hour: one commercial crosses it.
    t = fin - dt.timedelta(seconds=75)
    bloque(3)
    return filas, t


def escribir_sql(ruta, filas):
    meses = sorted({(f[0].year, f[0].month) for f in filas})
    with open(ruta + ".tmp", "w", encoding="utf-8") as s:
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
        for (t, largo, tipo, clave, interprete, titulo, archivo) in filas:
            bd = f"REPORTES_ONDARIS_{t.year}.R{t.month:02d}"
            fin = t + dt.timedelta(seconds=math.ceil(largo))
            s.write(f"INSERT INTO {bd} (Fecha, Tipo, Clave, Interprete, Titulo, FechaFin, Duracion, TipoAudio,"
                    f" Archivo, Fuente) VALUES ('{t:%Y-%m-%d %H:%M:%S}', 1, {sql_texto(clave)}, {sql_texto(interprete)},"
                    f" {sql_texto(titulo)}, '{fin:%Y-%m-%d %H:%M:%S}', {largo:.3f}, {tipo},"
                    f" {sql_texto(archivo) if archivo else 'NULL'}, 'PAUTA');\n")
    os.replace(ruta + ".tmp", ruta)


def sql_texto(s):
    return "'" + s.replace("\\", "\\\\").replace("'", "\\'") + "'"


class Voces:
    """Each item's name spoken (once per text), as 16-bit mono at TASA."""

    def __init__(self, tmp):
        self.tmp, self.hechas = tmp, {}

    def __call__(self, texto):
        if texto not in self.hechas:
            wav = os.path.join(self.tmp, f"nombre{len(self.hechas)}.wav")
            correr(["espeak-ng", "-v", "es-419", "-s", "150", "-w", wav, texto])
            self.hechas[texto] = pcm(wav)
        return self.hechas[texto]


def programa(tmp):
    """Program material: a slow tune of its own over a hum, like no spot; looped through the
    hour (made at a quarter rate: evaluating the expression is what takes time)."""
    ruta = os.path.join(tmp, "programa.wav")
    correr(["ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
            f"aevalsrc='{melodia(0.45, 101, 0.25)}+0.05*sin(2*PI*82*t)':s=11025:d=187",
            "-ar", str(TASA), ruta])
    return pcm(ruta)


def grabar_bloque(horas, filas, spots, grabadores, lecho, voces, tmp):
    """One pass of the air of consecutive hours through the chain, split into every logger's
    hourly recordings that are missing. A logger whose clock is `adelanto` seconds ahead names
    `H` the recording that starts at true time H - adelanto."""
    salidas = []
    for carpeta, adelanto in grabadores:
        for h in horas:
            destino = os.path.join(carpeta, h.strftime("%Y %m"), h.strftime("%Y%m%d_%H%M%S") + ".m4a")
            if not os.path.exists(destino):
                salidas.append((destino, h - dt.timedelta(seconds=adelanto)))
    if not salidas:
        return []
    desde = horas[0] - dt.timedelta(seconds=MARGEN_AIRE)
    total = int((horas[-1] + dt.timedelta(hours=1, seconds=MARGEN_AIRE) - desde).total_seconds())

    # What plays over the program: each spot in place of it, and each other item's name
    # spoken over it at its start.
    piezas = []
    for (t, largo, tipo, clave, interprete, titulo, archivo) in filas:
        inicio = round((t - desde).total_seconds() * TASA)
        if not 0 <= inicio < total * TASA:
            continue
        if archivo:
            piezas.append((inicio, spots[clave], False))
        else:
            piezas.append((inicio, voces(interprete if tipo != 1 else f"{interprete}. {titulo}"), True))
    piezas.sort(key=lambda p: p[0])

    def programa_en(a, b):
        n = len(lecho) // 2
        r = bytearray()
        while a < b:
            i = a % n
            j = min(n, i + (b - a))
            r += lecho[2 * i: 2 * j]
            a += j - i
        return r

    # The chain: a broadcast processor's compressor and limiter, band limits, then noise
    # about 45 dB under the program; the logger keeps it as AAC at a low rate.
    grafo = ("[0:a]acompressor=threshold=0.125:ratio=4:attack=5:release=100:makeup=2,"
             "alimiter=limit=0.9:attack=2:release=40,highpass=f=60,lowpass=f=9000[aire];"
             f"anoisesrc=r={TASA}:c=pink:a=0.004:seed=7[ruido];"
             f"[aire][ruido]amix=inputs=2:duration=first:normalize=0,asplit={len(salidas)}")
    grafo += "".join(f"[s{i}]" for i in range(len(salidas)))
    cmd = ["ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "s16le", "-ar", str(TASA), "-ac", "1",
           "-i", "pipe:0"]
    parciales = []
    for i, (destino, inicio) in enumerate(salidas):
        a = (inicio - desde).total_seconds()
        grafo += f";[s{i}]atrim=start={a}:end={a + 3600},asetpts=PTS-STARTPTS[g{i}]"
        parciales.append(os.path.join(tmp, f"g{i}.m4a"))
    cmd += ["-filter_complex", grafo]
    for i, p in enumerate(parciales):
        cmd += ["-map", f"[g{i}]", "-c:a", "aac", "-b:a", "40k", p]
    ffmpeg = subprocess.Popen(cmd, stdin=subprocess.PIPE, stderr=subprocess.PIPE)
    try:
        pos = 0
        for inicio, datos, sobre in piezas:
            if inicio > pos:
                ffmpeg.stdin.write(programa_en(pos, inicio))
                pos = inicio
            datos = datos[2 * (pos - inicio):]  # the part an earlier piece left
            n = len(datos) // 2
            if sobre:
                voz = array.array("h", datos)
                mezcla = array.array("h", programa_en(pos, pos + n))
                for k in range(n):
                    mezcla[k] = max(-32768, min(32767, mezcla[k] // 2 + voz[k]))
                datos = mezcla.tobytes()
            ffmpeg.stdin.write(datos)
            pos += n
        while pos < total * TASA:
            b = min(total * TASA, pos + 60 * TASA)
            ffmpeg.stdin.write(programa_en(pos, b))
            pos = b
        ffmpeg.stdin.close()
    except BrokenPipeError:
        pass
    error = ffmpeg.stderr.read().decode(errors="replace")
    if ffmpeg.wait() != 0:
        sys.exit(f"falló ffmpeg al grabar {horas[0]:%Y-%m-%d}:\n{error}")
    hechas = []
    for (destino, _), p in zip(salidas, parciales):
        os.makedirs(os.path.dirname(destino), exist_ok=True)
        os.replace(p, destino)
        hechas.append(destino)
    return hechas


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--sql", required=True)
    p.add_argument("--audios", required=True, help="the automation's audio folder, local")
    p.add_argument("--grabador", required=True, help="a logger whose clock is right")
    p.add_argument("--grabador-adelantado", help="a logger whose clock is off")
    p.add_argument("--adelanto", type=float, default=23.0,
                   help="seconds the second logger's clock runs ahead of the automation's")
    p.add_argument("horas", nargs="+")
    a = p.parse_args()
    if abs(a.adelanto) >= MARGEN_AIRE:
        sys.exit(f"el adelanto debe ser menor que {MARGEN_AIRE} s")
    grabadores = [(a.grabador, 0.0)]
    if a.grabador_adelantado:
        grabadores.append((a.grabador_adelantado, a.adelanto))
    horas = sorted({dt.datetime.strptime(h, "%Y-%m-%dT%H") for h in a.horas})

    trabajo = os.path.dirname(os.path.abspath(a.sql))
    with tempfile.TemporaryDirectory(dir=trabajo, prefix=".demo-") as tmp:
        spots = crear_spots(os.path.join(a.audios, SUBCARPETA), tmp)
        largos = {k: len(v) / 2 / TASA for k, v in spots.items()}

        # Consecutive hours are one stretch of air.
        bloques = []
        for h in horas:
            if bloques and bloques[-1][-1] + dt.timedelta(hours=1) == h:
                bloques[-1].append(h)
            else:
                bloques.append([h])
        filas_de = []
        for b in bloques:
            filas, t = [], b[0]
            for h in b:
                f, t = plan_de_hora(h, max(h, t), largos)
                filas += f
            # Nothing aired after the last recorded hour's end: a proof with the program's 40 s
            # margin and the off logger's clock must still lie in the recordings.
            ultimo = b[-1] + dt.timedelta(hours=1) - dt.timedelta(seconds=40 + MARGEN_AIRE)
            filas = [f for f in filas if f[0] + dt.timedelta(seconds=f[1]) <= ultimo]
            filas_de.append(filas)
        todas = [f for fs in filas_de for f in fs]
        escribir_sql(a.sql, todas)

        voces = Voces(tmp)
        lecho = None
        for b in bloques:  # the voices and the program once, before the threads
            if any(not os.path.exists(os.path.join(c, h.strftime("%Y %m"), h.strftime("%Y%m%d_%H%M%S") + ".m4a"))
                   for c, _ in grabadores for h in b):
                lecho = lecho or programa(tmp)
        if lecho is None:
            return
        for f in todas:
            if not f[6]:
                voces(f[4] if f[2] != 1 else f"{f[4]}. {f[5]}")
        with concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count() or 2) as grupo:
            trabajos = [grupo.submit(grabar_bloque, b, fs, spots, grabadores, lecho, voces,
                                     tempfile.mkdtemp(dir=tmp))
                        for b, fs in zip(bloques, filas_de)]
            for t in trabajos:
                for r in t.result():
                    print("grabación", r, flush=True)


if __name__ == "__main__":
    main()
