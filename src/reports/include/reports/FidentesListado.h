#pragma once
// The spot listing: the statement sent to a broadcaster's report server, the announcement
// stretches between logged items, and the command that fills the spot list. No windows here.
#include <functional>
#include <iosfwd>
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
// The listing and the air of the announcements in one statement: every row of either, with the
// listing's columns and then EnListado and EnAire (1 when the row belongs to each).
std::string SentenciaListadoConAire(const TFiltrosListado& f,
                                    const std::vector<std::string>& tablas);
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

namespace fid::reports {
// BuscaTramos one item at a time, for items walked as they arrive.
class TBuscaTramos {
 public:
  explicit TBuscaTramos(TDateTime inicio) : fin_(inicio) {}
  // The stretch that ends at this item, if any.
  bool Item(const TItemAire& it, TTramo* tramo);
  TDateTime Fin() const { return fin_; }  // no later stretch starts before it

 private:
  TDateTime fin_;
};
}  // namespace fid::reports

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

namespace fid::reports {
// The listing's rows in the order "Mostrar" leaves them (Fecha, then ID): the server's rows and,
// when asked, an announcement row (ID -1) for each stretch, from one statement walked as it
// arrives. `alDefinir` gets the columns once, before any row; each row has their values, a
// time column holding the time of day only, as the listing's table keeps it. Only rows that a
// stretch found later could still go before are held back.
void RecorrerListado(TZConnection* con, const TFiltrosListado& f,
                     const std::vector<std::string>& tablas,
                     const TZConnection::TAlDefinir& alDefinir,
                     const TZConnection::TPorFila& porFila);

// ListarReportes without a table: the same connection, messages and results, the rows handed
// over as they arrive. `sinReportes` runs before the message that there are none.
TResultadoListado RecorrerReportes(const TFiltrosListado& f, bool hayEstacion,
                                   const std::function<std::string()>& cabinaIP,
                                   const TCuentaReportes& cuenta,
                                   const TZConnection::TAlDefinir& alDefinir,
                                   const TZConnection::TPorFila& porFila,
                                   const std::function<void()>& sinReportes = nullptr);

// The command line's lines of a listing, tab-separated, each as `fidentes listar` printed the
// table's fields (dates "dd/mm/yyyy hh:nn:ss", the duration "hh:nn:ss"), kept in a buffer that
// goes to the stream by blocks.
class TLineasListado {
 public:
  // `inicio` leads every line (the station's name and a tab with --todas).
  TLineasListado(std::ostream& salida, std::string inicio);
  ~TLineasListado();  // writes what is left
  static std::string Encabezado(bool conEstacion);
  void Columnas(const std::vector<TFieldDef>& defs);
  void Linea(const std::vector<TValor>& fila);
  void Vaciar();

 private:
  void Campo(const TValor& v, int campo);
  void FechaHora(const TValor& v, bool conDia);

  std::ostream& salida_;
  std::string inicio_;
  std::string buf_;
  std::vector<TFieldType> tipos_;
  int seleccionado_ = -1, fecha_ = -1, clave_ = -1, durAire_ = -1, descripcion_ = -1,
      titulo_ = -1, fuente_ = -1, tipoAudio_ = -1, id_ = -1;
};
}  // namespace fid::reports
