#pragma once
// Shared test helpers: temporary folders, scripted dialogs, the test MariaDB server and
// audio fixtures made with ffmpeg.
#include <chrono>
#include <deque>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "common/NvoDialogos.h"

// A fresh folder under the system temporary folder, removed at the end of the scope.
class TCarpetaTemporal {
 public:
  TCarpetaTemporal();
  ~TCarpetaTemporal();
  const std::string& Ruta() const { return ruta_; }  // ends with "/"
  std::string operator/(const std::string& nombre) const { return ruta_ + nombre; }

 private:
  std::string ruta_;
};

// What one test process works in, made by the test main before any test and removed with
// everything inside when the process ends: a private temporary folder (TMPDIR points there, so
// every TCarpetaTemporal, fixture and the program's own temporary folder land in it) and a
// private program folder (FIDENTES_CARPETA: the INI, Config.db, LOGS/, DEBUG/; empty, so the
// default tool path names no tool), and private XDG config and state folders, so no test
// writes into build/bin or the user's folders or leaves files behind.
class TEntornoDePrueba {
 public:
  TEntornoDePrueba();
  ~TEntornoDePrueba();
  TEntornoDePrueba(const TEntornoDePrueba&) = delete;
  TEntornoDePrueba& operator=(const TEntornoDePrueba&) = delete;

 private:
  std::string raiz_;
};

// Dialogs answered from a script; every text shown is recorded for assertions.
class TDialogosGuion : public IDialogos {
 public:
  struct TMostrado {
    std::string tipo;  // "Error", "Advertencia", "Informacion", "Confirmacion", "Lineas", ...
    std::string titulo;
    std::string texto;
  };
  TDialogosGuion();            // installs itself
  ~TDialogosGuion() override;  // restores the default

  std::vector<TMostrado> mostrados;
  std::deque<int> respuestas;        // for Mensaje/MostrarLineas; default mrOk / mrYes
  std::deque<std::string> carpetas;  // for ElegirCarpeta; empty text = cancel
  std::deque<std::string> archivos;  // for ElegirArchivoGuardar/Abrir; empty text = cancel
  std::deque<std::string> textos;    // for PedirTexto; empty deque = cancel
  std::function<void(const TMostrado&)> alMostrar;  // runs while a message is "open"

  std::vector<std::string> Textos() const;
  std::string Ultimo() const { return mostrados.empty() ? "" : mostrados.back().texto; }

  int Mensaje(TTipoMensaje tipo, const std::string& titulo, const std::string& texto,
              TBotones botones) override;
  bool ElegirCarpeta(const std::string& titulo, const std::string& inicial,
                     std::string& elegida) override;
  bool ElegirArchivoGuardar(const std::string& titulo, const std::string& inicial,
                            const std::string& filtro, std::string& elegido) override;
  bool ElegirArchivoAbrir(const std::string& titulo, const std::string& inicial,
                          const std::string& filtro, std::string& elegido) override;
  bool PedirTexto(const std::string& titulo, const std::string& prompt, bool oculto,
                  std::string& valor) override;
  int MostrarLineas(const std::string& titulo, const std::string& prompt, bool mostrarCancelar,
                    const std::string& texto) override;
};

// The test MariaDB server started by scripts/test (FID_TEST_MYSQL_HOST/PORT override).
std::string MysqlHost();
int MysqlPort();
// True when the server answers; tests labelled mysql fail (not skip) when it does not.
bool MysqlDisponible();

// An SQLite file made with the statements (tests of the sqlite-3 connections).
void CrearSqlite(const std::string& ruta, const std::string& sql);
// A connection of protocol "sqlite-3" opened on that file.
class TZConnection;
TZConnection* ConexionSqlite(const std::string& ruta);

// Runs a command line through /bin/sh, returns its exit status; output in *salida if given.
int Ejecutar(const std::string& comando, std::string* salida = nullptr);
std::string Citar(const std::string& s);  // single-quoted for /bin/sh

// Makes an AAC .m4a of `segundos` seconds: silence with 1 kHz beeps of `largoBeep` seconds
// at the given offsets (mono, 44.1 kHz, 128 kbit/s).
void CrearAudio(const std::string& ruta, double segundos, const std::vector<double>& beeps = {},
                double largoBeep = 0.5);
// Seconds at which each beep begins in [desde, desde + largo) of the decoded audio
// (largo 0: to the end).
std::vector<double> Beeps(const std::string& ruta, double desde = 0, double largo = 0);
// Length in seconds as ffprobe reads it.
double DuracionFfprobe(const std::string& ruta);
// For benchmarks: runs a command and ends the program when it fails; milliseconds since t0.
void CorrerOSalir(const std::string& comando);
double MsDesde(std::chrono::steady_clock::time_point t0);
// Folder of the built executables (fidentes, mp4box).
std::string CarpetaBin();

// A whole file's bytes (empty when it cannot be read), and a file written with exactly these.
std::string LeerArchivo(const std::string& ruta);
void EscribirArchivo(const std::string& ruta, const std::string& contenido);
// Every path below `carpeta`, relative to it, sorted.
std::vector<std::string> Contenido(const std::string& carpeta);
// The SQL error files the program has left so far, with their full paths.
std::set<std::string> ArchivosSqlError();

// A small tmpfs mounted on a fresh folder, to fill a disk or make it read-only; unmounted and
// removed at the end of the scope. Mounting needs root: Montado() is false elsewhere, and the
// test skips with Motivo().
class TDiscoPequeno {
 public:
  explicit TDiscoPequeno(long long bytes);
  ~TDiscoPequeno();
  TDiscoPequeno(const TDiscoPequeno&) = delete;
  TDiscoPequeno& operator=(const TDiscoPequeno&) = delete;
  bool Montado() const { return montado_; }
  std::string Motivo() const { return motivo_; }
  const std::string& Ruta() const { return carpeta_.Ruta(); }  // ends with "/"
  void SoloLectura();
  // Fills it up, leaving about `libres` bytes.
  void Llenar(long long libres = 0);

 private:
  TCarpetaTemporal carpeta_;
  bool montado_ = false;
  std::string motivo_;
};
