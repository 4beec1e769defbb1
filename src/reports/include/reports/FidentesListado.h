#pragma once
// The spot listing: the statement sent to a broadcaster's report server, the announcement
// stretches between logged items, and the command that fills the spot list. No windows here.
#include <functional>
#include <string>
#include <vector>

#include "common/NvoFechas.h"
#include "db/NvoDBUtils.h"

// Audio type codes of the report rows.
enum TTipoAudio {
  taLocucion = -1,
  taMusica = 1,
  taComerciales = 2,
  taOtros = 3,
  taVoicetrack = 4,
  taArchivo = 5,
  taNoticia = 6,
  taTexto = 7,
  taURL = 8,
};
const char* DescripcionTipoAudio(int codigo);  // "Comerciales", ...; empty for unknown codes
int GrupoIconoTipoAudio(int codigo);           // 0 spots, 1 songs and audio, 2 voice; -1 none

extern const char* const kLocucion;  // "LOCUCIÓN"

struct TFiltrosListado {
  TDateTime desde = 0;  // days; the time of day is ignored
  TDateTime hasta = 0;
  std::string clave;
  bool comerciales = true;
  bool otros = false;
  bool locuciones = false;
};

// The account of the report servers, how long one connection may take (all its attempts
// together) and how long the server may stay silent while it answers.
struct TCuentaReportes {
  std::string usuario = "norvo";
  std::string contrasena;
  int segundosConexion = 5;
  int segundosLectura = 300;  // long enough for a year's listing on a slow link
};

// The month tables (database.table) touched by the days from Desde to the day after Hasta.
std::vector<std::string> TablasDelRango(const TFiltrosListado& f);
std::string CondicionListado(const TFiltrosListado& f);
std::string SentenciaListado(const TFiltrosListado& f, const std::vector<std::string>& tablas);
std::string SentenciaLocuciones(const TFiltrosListado& f, const std::vector<std::string>& tablas);
// Of the given month tables, those that exist on the server (one question to the server).
std::vector<std::string> TablasExistentes(TZConnection* conexion,
                                          const std::vector<std::string>& tablas);

struct TTramo {
  TDateTime inicio;
  TDateTime fin;
};
struct TItemAire {
  TDateTime fecha;
  bool tieneFin;
  TDateTime fechaFin;
};
// Stretches longer than 4 whole seconds between logged items, starting at 00:00 of Desde.
// The running end only moves forward, so overlapping items never make a stretch.
std::vector<TTramo> BuscaTramos(TDateTime inicio, const std::vector<TItemAire>& items);

// Connects to the broadcaster's report server (CabinaIP: "host", "host:port", "[IPv6]:port");
// shows the two messages through the dialogs. hayEstacion false: no broadcaster chosen.
// Returns nullptr without a connection.
TZConnection* ConectaServer(bool hayEstacion, const std::function<std::string()>& cabinaIP,
                            const TCuentaReportes& cuenta);

enum class TResultadoListado { Listo, SinTipo, SinConexion, SinReportes, ErrorServidor };

// "Mostrar": fills memReporte (emptied and refilled) for the filters, with announcement rows
// when asked. Messages go through the dialogs interface.
TResultadoListado ListarReportes(const TFiltrosListado& f, bool hayEstacion,
                                 const std::function<std::string()>& cabinaIP,
                                 const TCuentaReportes& cuenta, TMemTable* memReporte);
