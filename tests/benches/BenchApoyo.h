#pragma once
// What the benchmarks share: logger-sized recordings made once, ffmpeg runs, peak memory.
#include <QProcess>
#include <QStringList>
#include <cstdlib>
#include <fstream>
#include <string>

#include "TestSupport.h"
#include "common/NvoUtils.h"

// A recording of `horas` hours at `ruta`, stream-copied from a ten-minute piece of stereo pink
// noise kept in `carpeta`, so all of them cost one encode; both are kept for later runs.
inline std::string GrabacionDeHoras(const std::string& carpeta, int horas,
                                    const std::string& ruta) {
  const std::string pieza = carpeta + "pieza_10min.m4a";
  if (!ExisteArchivo(pieza))
    CorrerOSalir(
        "ffmpeg -nostdin -v error -y -f lavfi -i \"anoisesrc=c=pink:r=44100:a=0.25:d=600\" "
        "-ac 2 -c:a aac -b:a 128k " +
        Citar(pieza));
  if (ExisteArchivo(ruta)) return ruta;
  const std::string lista = carpeta + "lista_" + std::to_string(horas) + "h.txt";
  {
    std::ofstream l(lista);
    for (int i = 0; i < horas * 6; ++i) l << "file '" << pieza << "'\n";
  }
  CorrerOSalir("ffmpeg -nostdin -v error -y -f concat -safe 0 -i " + Citar(lista) + " -c copy " +
               Citar(ruta));
  return ruta;
}

// ffmpeg started as the cutter starts its tool: no shell.
inline bool Ffmpeg(const QStringList& args) {
  QProcess p;
  p.setProgram("ffmpeg");
  p.setArguments(QStringList{"-nostdin", "-v", "error", "-y"} + args);
  p.setStandardOutputFile(QProcess::nullDevice());
  p.start();
  return p.waitForFinished(-1) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// A figure of /proc/self/status in kB ("VmHWM:" is the peak), -1 when absent.
inline long KbDeStatus(const char* campo) {
  std::ifstream s("/proc/self/status");
  std::string linea;
  while (std::getline(s, linea))
    if (linea.rfind(campo, 0) == 0) return std::atol(linea.c_str() + std::string(campo).size());
  return -1;
}
