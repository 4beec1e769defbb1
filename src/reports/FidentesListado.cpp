/*
 * Builds and runs the proofs listing over the monthly report tables: which tables a date range
 * touches, which of them exist on the server, and a UNION ALL statement that reads them in Fecha,
 * ID order. With announcements asked for, the same statement also marks which rows count as air,
 * and every gap of more than four whole seconds between aired items becomes a made-up row with ID
 * -1, merged into the listing in order. RecorrerReportes hands rows to callbacks; ListarReportes
 * packs them into a memory table, and TLineasListado writes them as tab-separated lines in blocks.
 */
#include "reports/FidentesListado.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <deque>
#include <exception>
#include <memory>
#include <ostream>
#include <set>
#include <utility>

#include "common/NvoDialogos.h"
#include "common/NvoUtils.h"
#include "db/NvoTablasEnMemoria.h"
#include "reports/EstructuraBDOndaris.h"

// Title, source and description of the made-up rows for gaps in the air.
const char* const kLocucion = "LOCUCIÓN";

namespace {

// Archivo, the aired file on the automation's computer, rides along for the proofs; the grid and
// the command line's listing name the columns they show.
const char kListaSelect[] =
    "1 as Seleccionado, Fecha, Clave, Titulo, Tipo, ID, TipoAudio, fechafin, Fuente, "
    "CASE tipo WHEN 1 THEN Interprete WHEN 4 THEN error WHEN 6 THEN Interprete ELSE comando END "
    "as Descripcion, IFNULL(TIMEDIFF(fechafin,fecha),SEC_TO_TIME(duracion)) as DurAire, "
    "Archivo";

// The start of the first day; D2 is the start of the day after the last, so the whole last day is
// inside: from and to both on day N at 15:00 give N and N + 1.
TDateTime D1(const TFiltrosListado& f) { return SoloFecha(f.desde); }
TDateTime D2(const TFiltrosListado& f) { return SoloFecha(f.hasta) + 1; }
// The end of the range in SQL: the day after --hasta; after 9999-12-31, which has no day after
// it in a DATETIME, that day's last second.
std::string FinSQL(const TFiltrosListado& f) {
  if (SoloFecha(f.hasta) >= EncodeDate(9999, 12, 31)) return "'9999-12-31 23:59:59'";
  return FechaSQL(D2(f));
}

// Each condition is wrapped in parentheses, so an OR inside one stays grouped: {"a", "b OR c"}
// gives "(a) AND (b OR c)"; an empty list gives an empty text.
std::string UneCondiciones(const std::vector<std::string>& condiciones) {
  std::string r;
  for (const auto& c : condiciones) {
    if (!r.empty()) r += " AND \r\n       ";
    r += "(" + c + ")";
  }
  return r;
}

// One parenthesized SELECT per table, so the ORDER BY the callers append sorts the whole union; no
// tables give an empty text.
std::string UneSubSelects(const std::vector<std::string>& tablas, const std::string& lista,
                          const std::string& where) {
  std::string r;
  // Each row lies in its own month's table, so there is nothing to remove: UNION would make the
  // server compare every column of every row for nothing (several times slower on a year).
  for (const auto& t : tablas) {
    if (!r.empty()) r += " UNION ALL ";
    r += "(SELECT " + lista + "\r\n FROM " + t + "\r\n WHERE " + where + ")";
  }
  return r;
}

}  // namespace

const char* DescripcionTipoAudio(int codigo) {
  switch (codigo) {
    case taLocucion: return "Locucion";
    case taMusica: return "Musica";
    case taComerciales: return "Comerciales";
    case taOtros: return "Otros";
    case taVoicetrack: return "Voicetrack";
    case taArchivo: return "Archivo";
    case taNoticia: return "Noticia";
    case taTexto: return "Texto";
    case taURL: return "URL";
    // Codes outside the known kinds get an empty description.
    default: return "";
  }
}

int GrupoIconoTipoAudio(int codigo) {
  switch (codigo) {
    case taComerciales:
    case taTexto: return 0;
    case taMusica:
    case taOtros:
    case taArchivo:
    case taURL: return 1;
    case taVoicetrack:
    case taNoticia:
    case taLocucion: return 2;
    // Codes outside the known kinds have no icon group.
    default: return -1;
  }
}

// Walks day by day from D1 through D2 inclusive and adds a name each time the month's name
// changes, so the days of one month collapse into one table. Because D2 is counted, a range ending
// on the 31st also names the next month's table: from the 30th to the 31st gives two names.
std::vector<std::string> TablasDelRango(const TFiltrosListado& f) {
  std::vector<std::string> tablas;
  for (TDateTime dia = D1(f); dia <= D2(f); dia += 1) {
    const std::string t = TablaReportes(nullptr, 0, dia);
    if (tablas.empty() || tablas.back() != t) tablas.push_back(t);
  }
  return tablas;
}

std::string CondicionListado(const TFiltrosListado& f) {
  std::vector<std::string> c;
  c.push_back("Fecha BETWEEN " + FechaSQL(D1(f)) + " AND " + FinSQL(f));
  if (!f.clave.empty()) c.push_back("Clave = " + CadenaSQL(f.clave));
  c.push_back("Tipo = 1");
  std::string codigos;
  // The kinds asked for become one IN list; with neither kind the list holds the single code -2,
  // so the IN list is never empty, which SQL would reject.
  if (f.comerciales) codigos = "2,7";
  if (f.otros) codigos += std::string(codigos.empty() ? "" : ",") + "1,3,4,5,6,8";
  if (codigos.empty()) codigos = "-2";
  c.push_back("TipoAudio IN (" + codigos + ")");
  return UneCondiciones(c);
}

std::string SentenciaListado(const TFiltrosListado& f, const std::vector<std::string>& tablas) {
  return UneSubSelects(tablas, kListaSelect, CondicionListado(f)) + "\r\nORDER BY Fecha, ID";
}

// Only the ID and the start and end moments of the rows that count as air, in the same order as
// the listing.
std::string SentenciaLocuciones(const TFiltrosListado& f, const std::vector<std::string>& tablas) {
  const std::string where =
      UneCondiciones({"Fecha BETWEEN " + FechaSQL(D1(f)) + " AND " + FinSQL(f), "Tipo = 1",
                      "TipoAudio <> 0", "Fuente IS NULL OR Fuente <> \"BOTONES\""});
  return UneSubSelects(tablas, "ID, Fecha, fechafin", where) + " ORDER BY Fecha, ID";
}

// One pass over the tables serves both the listing and the air: a row enters when it satisfies
// either, and EnListado and EnAire, the two conditions evaluated per row, tell RecorrerListado
// which one it met.
std::string SentenciaListadoConAire(const TFiltrosListado& f,
                                    const std::vector<std::string>& tablas) {
  // What the listing asks beyond the shared range and Tipo, and what the air asks.
  std::vector<std::string> propias;
  if (!f.clave.empty()) propias.push_back("Clave = " + CadenaSQL(f.clave));
  std::string codigos;
  if (f.comerciales) codigos = "2,7";
  if (f.otros) codigos += std::string(codigos.empty() ? "" : ",") + "1,3,4,5,6,8";
  if (codigos.empty()) codigos = "-2";
  propias.push_back("TipoAudio IN (" + codigos + ")");
  const std::string listado = UneCondiciones(propias);
  const std::string aire = UneCondiciones({"TipoAudio <> 0", "Fuente IS NULL OR Fuente <> \"BOTONES\""});
  const std::string where =
      UneCondiciones({"Fecha BETWEEN " + FechaSQL(D1(f)) + " AND " + FinSQL(f), "Tipo = 1",
                      "(" + listado + ") OR (" + aire + ")"});
  return UneSubSelects(tablas,
                       std::string(kListaSelect) + ", (" + listado + ") as EnListado, (" + aire +
                           ") as EnAire",
                       where) +
         "\r\nORDER BY Fecha, ID";
}

std::vector<std::string> TablasExistentes(TZConnection* conexion,
                                          const std::vector<std::string>& tablas) {
  // No names need no query.
  if (tablas.empty()) return {};
  std::string pares;
  for (const auto& t : tablas) {
    // Each name is "database.table", split at its first dot into the pair the catalogue is asked
    // about.
    const size_t p = t.find('.');
    pares += std::string(pares.empty() ? "" : ", ") + "(" + CadenaSQL(t.substr(0, p)) + ", " +
             CadenaSQL(t.substr(p + 1)) + ")";
  }
  std::unique_ptr<TNVOZQuery> q(NuevoQry(
      conexion,
      "SELECT TABLE_SCHEMA, TABLE_NAME FROM information_schema.TABLES "
      "WHERE (TABLE_SCHEMA, TABLE_NAME) IN (" + pares + ")",
      nullptr));
  // A server that stores names in lower case (Windows) answers them so.
  std::set<std::string> existen;
  for (q->First(); !q->Eof(); q->Next())
    existen.insert(UpperCase(q->Fields(0).AsString() + "." + q->Fields(1).AsString()));
  std::vector<std::string> r;
  for (const auto& t : tablas)
    if (existen.count(UpperCase(t))) r.push_back(t);
  return r;
}

// The gap runs from the running end of the air to this item's start, rounded to milliseconds and
// then cut to whole seconds: 4.9 seconds gives 4 and no stretch, 5.0 gives 5 and one. An item that
// starts before the running end gives a negative gap and no stretch. The running end only moves
// forward, and only for an item with an end, so a short item inside a longer one does not pull it
// back.
bool fid::reports::TBuscaTramos::Item(const TItemAire& it, TTramo* tramo) {
  // Whole seconds of the gap, fractions dropped.
  const long long ms = std::llround((it.fecha - fin_) * kMsPorDia);
  const bool hay = ms / 1000 > 4;
  if (hay) *tramo = {fin_, it.fecha};
  if (it.tieneFin && it.fechaFin > fin_) fin_ = it.fechaFin;
  return hay;
}

// Each stretch found is copied out as soon as Item reports it, in the items' order.
std::vector<TTramo> BuscaTramos(TDateTime inicio, const std::vector<TItemAire>& items) {
  std::vector<TTramo> tramos;
  fid::reports::TBuscaTramos busca(inicio);
  TTramo t{};
  for (const auto& it : items)
    if (busca.Item(it, &t)) tramos.push_back(t);
  return tramos;
}

TZConnection* ConectaServer(bool hayEstacion, const std::function<std::string()>& cabinaIP,
                            const TCuentaReportes& cuenta) {
  // Without a station no connection is tried.
  if (!hayEstacion) {
    MensajeInfo("Escriba el nombre de la computadora que tiene los reportes", "Fidentes");
    return nullptr;
  }
  // The caller owns the connection it receives; the address callback is asked again for the
  // failure message.
  TZConnection* c = NuevaConeccion(cabinaIP(), "mysql", cuenta.usuario, cuenta.contrasena,
                                   cuenta.segundosConexion, cuenta.segundosLectura);
  if (c == nullptr) MensajeInfo("No fué posible conectarse a " + cabinaIP(), "Fidentes");
  return c;
}

namespace fid::reports {

namespace {

// Once the buffer reaches this size its lines are written out.
constexpr size_t kBloque = 1 << 16;  // bytes of lines written at once

// Two values as the table's sort orders them: NULL first, texts by bytes, else numbers.
int Compara(const TValor& a, const TValor& b) {
  const bool na = std::holds_alternative<std::monostate>(a),
             nb = std::holds_alternative<std::monostate>(b);
  if (na || nb) return na == nb ? 0 : (na ? -1 : 1);
  const auto* ta = std::get_if<TTexto>(&a);
  const auto* tb = std::get_if<TTexto>(&b);
  if (ta && tb) return ta->vista().compare(tb->vista());
  auto num = [](const TValor& v) {
    if (const auto* i = std::get_if<long long>(&v)) return static_cast<double>(*i);
    if (const auto* d = std::get_if<double>(&v)) return *d;
    return std::atof(std::get<TTexto>(v).c_str());
  };
  const double x = num(a), y = num(b);
  return x < y ? -1 : (x > y ? 1 : 0);
}

// The columns of a listing row, found once by name.
struct TColumnas {
  int seleccionado = -1, fecha = -1, clave = -1, titulo = -1, id = -1, tipoAudio = -1,
      fechaFin = -1, fuente = -1, descripcion = -1, durAire = -1;
  std::vector<size_t> horas;  // time columns

  explicit TColumnas(const std::vector<TFieldDef>& defs) {
    auto indice = [&](const char* nombre) {
      for (size_t i = 0; i < defs.size(); ++i)
        if (SameText(defs[i].nombre, nombre)) return static_cast<int>(i);
      throw EDatabaseError(std::string("No se encontró el campo '") + nombre + "'");
    };
    seleccionado = indice("Seleccionado");
    fecha = indice("Fecha");
    clave = indice("Clave");
    titulo = indice("Titulo");
    id = indice("ID");
    tipoAudio = indice("TipoAudio");
    fechaFin = indice("FechaFin");
    fuente = indice("Fuente");
    descripcion = indice("Descripcion");
    durAire = indice("DurAire");
    for (size_t i = 0; i < defs.size(); ++i)
      if (defs[i].tipo == TFieldType::ftTime) horas.push_back(i);
  }
};

// A fetched row as the listing's table keeps it: a time value holds the time of day only.
void ComoEnLaTabla(const TColumnas& c, std::vector<TValor>& fila) {
  for (size_t i : c.horas)
    if (const auto* d = std::get_if<double>(&fila[i])) fila[i] = SoloHora(*d);
}

}  // namespace

void RecorrerListado(TZConnection* con, const TFiltrosListado& f,
                     const std::vector<std::string>& tablas,
                     const TZConnection::TAlDefinir& alDefinir,
                     const TZConnection::TPorFila& porFila) {
  std::unique_ptr<TColumnas> c;
  size_t n = 0;  // the listing's columns; with announcements EnListado and EnAire follow
  auto definir = [&](const std::vector<TFieldDef>& defs) {
    // With announcements the statement carries EnListado and EnAire last; n leaves them out, so
    // the column finder and the caller only ever see the listing's columns.
    n = defs.size() - (f.locuciones ? 2 : 0);
    const std::vector<TFieldDef> propias(defs.begin(), defs.begin() + static_cast<long>(n));
    c = std::make_unique<TColumnas>(propias);
    alDefinir(propias);
  };
  std::vector<TValor> fila;
  if (!f.locuciones) {
    con->Recorrer(
        SentenciaListado(f, tablas),
        [&](const std::vector<TValor>& v) {
          // Copied, because ComoEnLaTabla changes the row and the fetched values are read-only.
          fila = v;
          ComoEnLaTabla(*c, fila);
          porFila(fila);
        },
        definir);
    return;
  }
  // The rows of the listing wait while a stretch found later could go before them: those from
  // the running end of the air on. Stretches never wait for later rows, which start after them.
  std::deque<std::vector<TValor>> listadas;
  std::vector<std::vector<TValor>> libres;
  std::deque<TTramo> tramos;
  TBuscaTramos busca(D1(f));
  const TTexto locucion(kLocucion);
  // A stretch goes first when it starts earlier; at the same Fecha its ID of -1 is compared with
  // the row's, so the stretch precedes any row whose ID is above -1.
  auto tramoAntes = [&](const TTramo& t, const std::vector<TValor>& r) {
    const int k = Compara(TValor(t.inicio), r[c->fecha]);
    return k != 0 ? k < 0 : Compara(TValor(-1LL), r[c->id]) < 0;
  };
  auto daTramo = [&] {
    const TTramo t = tramos.front();
    tramos.pop_front();
    // Every value starts as NULL; only the columns below are filled.
    std::vector<TValor> r(n);  // Tipo and Archivo stay NULL
    r[c->seleccionado] = 1LL;
    r[c->fecha] = t.inicio;
    r[c->clave] = TTexto();
    r[c->titulo] = locucion;
    r[c->id] = -1LL;
    r[c->tipoAudio] = static_cast<long long>(taLocucion);
    r[c->fechaFin] = t.fin;
    r[c->fuente] = locucion;
    r[c->descripcion] = locucion;
    // DurAire as a day count, like a time value fetched from the server.
    r[c->durAire] = t.fin - t.inicio;
    porFila(r);
  };
  // Hands over what can no longer be preceded; everything when `todo`.
  auto entrega = [&](bool todo) {
    while (!listadas.empty() || !tramos.empty()) {
      if (!tramos.empty() && (listadas.empty() || tramoAntes(tramos.front(), listadas.front()))) {
        daTramo();
        continue;
      }
      const std::vector<TValor>& r = listadas.front();
      if (!todo) {
        const int k = Compara(r[c->fecha], TValor(busca.Fin()));
        if (k > 0 || (k == 0 && Compara(r[c->id], TValor(-1LL)) >= 0)) break;
      }
      porFila(r);
      // The handed-over row's storage goes to the free list, so a later row reuses it instead of
      // allocating.
      libres.push_back(std::move(listadas.front()));  // kept for a later row: no allocation per row
      listadas.pop_front();
    }
  };
  con->Recorrer(
      SentenciaListadoConAire(f, tablas),
      [&](const std::vector<TValor>& v) {
        // Only a whole-number 1 counts; NULL, 0 or any other type reads as not met.
        auto es = [](const TValor& x) {
          const auto* i = std::get_if<long long>(&x);
          return i != nullptr && *i == 1;
        };
        // Rows of the air feed the gap search, which only ever adds stretches at the back of the
        // queue.
        if (es(v[n + 1])) {
          // As BuscaLocuciones read its own statement's Fecha and fechafin.
          TItemAire it{0, false, 0};
          if (const auto* d = std::get_if<double>(&v[c->fecha])) it.fecha = *d;
          if (const auto* d = std::get_if<double>(&v[c->fechaFin])) {
            it.tieneFin = true;
            it.fechaFin = *d;
          }
          TTramo t{};
          if (busca.Item(it, &t)) tramos.push_back(t);
        }
        if (es(v[n])) {
          std::vector<TValor> r;
          if (!libres.empty()) {
            r = std::move(libres.back());
            libres.pop_back();
          }
          // assign keeps only the listing's n columns, dropping the two markers.
          r.assign(v.begin(), v.begin() + static_cast<long>(n));
          ComoEnLaTabla(*c, r);
          listadas.push_back(std::move(r));
        }
        // After every fetched row, whatever can no longer be preceded is handed on, so rows reach
        // the caller while the query still runs.
        entrega(false);
      },
      definir);
  // At the end nothing can come before the waiting rows and stretches, so all of them go out in
  // order.
  entrega(true);
}

TResultadoListado RecorrerReportes(const TFiltrosListado& f, bool hayEstacion,
                                   const std::function<std::string()>& cabinaIP,
                                   const TCuentaReportes& cuenta,
                                   const TZConnection::TAlDefinir& alDefinir,
                                   const TZConnection::TPorFila& porFila,
                                   const std::function<void()>& sinReportes) {
  // Nothing asked for is an error before any connection is tried.
  if (!f.comerciales && !f.otros && !f.locuciones) {
    MensajeError("No se ha seleccionado el tipo de audio a desplegar.");
    return TResultadoListado::SinTipo;
  }
  TEspera espera;
  // The connection is freed on every way out of this function.
  std::unique_ptr<TZConnection> con(ConectaServer(hayEstacion, cabinaIP, cuenta));
  if (!con) return TResultadoListado::SinConexion;
  try {
    // Months without a report table yet (the next month on its last day) are left out.
    const std::vector<std::string> tablas = TablasExistentes(con.get(), TablasDelRango(f));
    if (tablas.empty()) {
      // The caller's callback runs before the message, while the box is not yet shown.
      if (sinReportes) sinReportes();
      MensajeInfo("No hay reportes para las fechas seleccionadas.", "Fidentes");
      return TResultadoListado::SinReportes;
    }
    RecorrerListado(con.get(), f, tablas, alDefinir, porFila);
  } catch (const std::exception& e) {
    MensajeError(e.what());
    return TResultadoListado::ErrorServidor;
  }
  return TResultadoListado::Listo;
}

TLineasListado::TLineasListado(std::ostream& salida, std::string inicio)
    : salida_(salida), inicio_(std::move(inicio)) {
  // The spare 4096 bytes let the line that crosses the block size usually fit without the buffer
  // growing.
  buf_.reserve(kBloque + 4096);
}

// Whatever lines remain are written when the writer goes away; a failure then is swallowed.
TLineasListado::~TLineasListado() {
  try {
    Vaciar();
  } catch (...) {  // a stream that throws has told its own failure
  }
}

std::string TLineasListado::Encabezado(bool conEstacion) {
  // Nine fields in the order Linea writes them; Linea puts inicio_ ahead of them, so with the
  // Estacion column inicio_ must carry that value and its tab.
  return std::string(conEstacion ? "Estacion\t" : "") +
         "Seleccionado\tFecha\tClave\tDuracion\tDescripcion\tTitulo\tFuente\tTipoAudio\tID\n";
}

// Must run before Linea: it finds each field's column by name, without regard to case, and throws
// EDatabaseError when one is missing.
void TLineasListado::Columnas(const std::vector<TFieldDef>& defs) {
  auto indice = [&](const char* nombre) {
    for (size_t i = 0; i < defs.size(); ++i)
      if (SameText(defs[i].nombre, nombre)) return static_cast<int>(i);
    throw EDatabaseError(std::string("No se encontró el campo '") + nombre + "'");
  };
  seleccionado_ = indice("Seleccionado");
  fecha_ = indice("Fecha");
  clave_ = indice("Clave");
  durAire_ = indice("DurAire");
  descripcion_ = indice("Descripcion");
  titulo_ = indice("Titulo");
  fuente_ = indice("Fuente");
  tipoAudio_ = indice("TipoAudio");
  id_ = indice("ID");
  // As the listing's table types them.
  tipos_.clear();
  // Wide texts are treated as plain ones, so doubles are formatted as the listing's table would
  // show them.
  for (const auto& d : defs)
    tipos_.push_back(d.tipo == TFieldType::ftWideString ? TFieldType::ftString : d.tipo);
}

// NULL writes nothing; texts go as their bytes, whole numbers through to_chars, and doubles
// through TextoDeValor with their column's type.
void TLineasListado::Campo(const TValor& v, int campo) {
  if (const auto* t = std::get_if<TTexto>(&v)) {
    buf_.append(t->vista());
  } else if (const auto* i = std::get_if<long long>(&v)) {
    char b[24];
    buf_.append(b, std::to_chars(b, b + sizeof b, *i).ptr);
  } else if (std::holds_alternative<double>(v)) {
    buf_ += TextoDeValor(v, tipos_[campo]);
  }
}

void TLineasListado::FechaHora(const TValor& v, bool conDia) {
  // NULL leaves the field empty.
  if (std::holds_alternative<std::monostate>(v)) return;
  double x = 0;
  if (const auto* d = std::get_if<double>(&v)) {
    x = *d;
  } else if (const auto* i = std::get_if<long long>(&v)) {
    x = static_cast<double>(*i);
  } else {
    // A text read as a field reads it.
    const std::string s = Trim(std::get<TTexto>(v).str());
    char* fin = nullptr;
    x = std::strtod(s.c_str(), &fin);
    // A text that is blank or has anything after its number throws, naming the text as it came.
    if (s.empty() || *fin != '\0')
      throw EDatabaseError("'" + std::get<TTexto>(v).str() +
                           "' no es un valor de punto flotante válido");
  }
  int y, mo, d, h, n, sg, z;
  DecodeDateTime(x, y, mo, d, h, n, sg, z);
  // FormatDateTime's "dd/mm/yyyy hh:nn:ss" and "hh:nn:ss", without its pattern reading.
  char b[48];
  char* p = b;
  // Values from 0 to 99 are written with two digits, 7 as "07"; any other is written in full;
  // `tras` is the separator that follows, 0 for none.
  auto dos = [&p](int v, char tras) {
    if (v >= 0 && v < 100) {
      *p++ = static_cast<char>('0' + v / 10);
      *p++ = static_cast<char>('0' + v % 10);
    } else {
      p = std::to_chars(p, p + 12, v).ptr;
    }
    if (tras != 0) *p++ = tras;
  };
  if (conDia) {
    dos(d, '/');
    dos(mo, '/');
    // The year is written as it is, with no padding.
    p = std::to_chars(p, p + 12, y).ptr;
    *p++ = ' ';
  }
  dos(h, ':');
  dos(n, ':');
  dos(sg, 0);
  buf_.append(b, static_cast<size_t>(p - b));
}

// One tab-separated line per row, ended by a newline; the block is written out once the buffer
// reaches kBloque.
void TLineasListado::Linea(const std::vector<TValor>& fila) {
  buf_ += inicio_;
  Campo(fila[seleccionado_], seleccionado_);
  buf_ += '\t';
  FechaHora(fila[fecha_], true);
  buf_ += '\t';
  Campo(fila[clave_], clave_);
  buf_ += '\t';
  FechaHora(fila[durAire_], false);
  buf_ += '\t';
  Campo(fila[descripcion_], descripcion_);
  buf_ += '\t';
  Campo(fila[titulo_], titulo_);
  buf_ += '\t';
  Campo(fila[fuente_], fuente_);
  buf_ += '\t';
  Campo(fila[tipoAudio_], tipoAudio_);
  buf_ += '\t';
  Campo(fila[id_], id_);
  buf_ += '\n';
  if (buf_.size() >= kBloque) Vaciar();
}

void TLineasListado::Vaciar() {
  if (buf_.empty()) return;
  // The whole buffer is written in one call and then emptied; its reserved room stays for the next
  // lines.
  salida_.write(buf_.data(), static_cast<std::streamsize>(buf_.size()));
  buf_.clear();
}

}  // namespace fid::reports

TResultadoListado ListarReportes(const TFiltrosListado& f, bool hayEstacion,
                                 const std::function<std::string()>& cabinaIP,
                                 const TCuentaReportes& cuenta, TMemTable* mem) {
  // The rows are packed as they arrive and handed to the table at the end, so a failed
  // listing leaves the table as it was.
  std::vector<TFieldDef> defs;
  std::vector<TRegistro> filas;
  const TResultadoListado r = fid::reports::RecorrerReportes(
      f, hayEstacion, cabinaIP, cuenta,
      [&](const std::vector<TFieldDef>& d) { defs = d; },
      [&](const std::vector<TValor>& v) { filas.emplace_back(v); },
      [mem] {
        // With no report tables, an open table is emptied before the message.
        if (mem->Active()) mem->EmptyTable();
      });
  // Any other failure leaves the table untouched.
  if (r != TResultadoListado::Listo) return r;
  try {
    mem->DisableControls();
    try {
      // The table's fields as LlenaTabla defines them from the statement's columns.
      mem->Close();
      for (const TFieldDef& d : defs) {
        if (!mem->HasFieldDef(d.nombre)) mem->AddFieldDef(CampoDeTabla(d));
      }
      mem->Open();
      // A table that had other fields first gets each value at its own field.
      bool mismoOrden = mem->FieldCount() == static_cast<int>(defs.size());
      std::vector<int> destino;
      for (size_t i = 0; i < defs.size(); ++i) {
        destino.push_back(mem->FieldByName(defs[i].nombre).Index());
        mismoOrden = mismoOrden && destino.back() == static_cast<int>(i);
      }
      if (!mismoOrden)
        for (auto& fila : filas) {
          std::vector<TValor> v(mem->FieldCount());
          for (size_t i = 0; i < destino.size(); ++i) v[destino[i]] = fila[i];
          fila = TRegistro(std::move(v));
        }
      // All rows go in at once, and the cursor is put on the first.
      mem->AppendRows(std::move(filas));
      mem->First();
    } catch (...) {
      // Controls come back on both ways out; an error is shown and answered as ErrorServidor.
      mem->EnableControls();
      throw;
    }
    mem->EnableControls();
  } catch (const std::exception& e) {
    MensajeError(e.what());
    return TResultadoListado::ErrorServidor;
  }
  return TResultadoListado::Listo;
}
