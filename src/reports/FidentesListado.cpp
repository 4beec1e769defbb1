#include "reports/FidentesListado.h"

#include <cmath>
#include <exception>
#include <memory>
#include <set>

#include "common/NvoDialogos.h"
#include "common/NvoTrabajador.h"
#include "common/NvoUtils.h"
#include "reports/EstructuraBDOndaris.h"

const char* const kLocucion = "LOCUCIÓN";

namespace {

// Archivo, the aired file on the automation's computer, rides along for the proofs; the grid and
// the command line's listing name the columns they show.
const char kListaSelect[] =
    "1 as Seleccionado, Fecha, Clave, Titulo, Tipo, ID, TipoAudio, fechafin, Fuente, "
    "CASE tipo WHEN 1 THEN Interprete WHEN 4 THEN error WHEN 6 THEN Interprete ELSE comando END "
    "as Descripcion, IFNULL(TIMEDIFF(fechafin,fecha),SEC_TO_TIME(duracion)) as DurAire, "
    "Archivo";

TDateTime D1(const TFiltrosListado& f) { return SoloFecha(f.desde); }
TDateTime D2(const TFiltrosListado& f) { return SoloFecha(f.hasta) + 1; }
// The end of the range in SQL: the day after --hasta; after 9999-12-31, which has no day after
// it in a DATETIME, that day's last second.
std::string FinSQL(const TFiltrosListado& f) {
  if (SoloFecha(f.hasta) >= EncodeDate(9999, 12, 31)) return "'9999-12-31 23:59:59'";
  return FechaSQL(D2(f));
}

std::string UneCondiciones(const std::vector<std::string>& condiciones) {
  std::string r;
  for (const auto& c : condiciones) {
    if (!r.empty()) r += " AND \r\n       ";
    r += "(" + c + ")";
  }
  return r;
}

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
    default: return -1;
  }
}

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
  if (f.comerciales) codigos = "2,7";
  if (f.otros) codigos += std::string(codigos.empty() ? "" : ",") + "1,3,4,5,6,8";
  if (codigos.empty()) codigos = "-2";
  c.push_back("TipoAudio IN (" + codigos + ")");
  return UneCondiciones(c);
}

std::string SentenciaListado(const TFiltrosListado& f, const std::vector<std::string>& tablas) {
  return UneSubSelects(tablas, kListaSelect, CondicionListado(f)) + "\r\nORDER BY Fecha, ID";
}

std::string SentenciaLocuciones(const TFiltrosListado& f, const std::vector<std::string>& tablas) {
  const std::string where =
      UneCondiciones({"Fecha BETWEEN " + FechaSQL(D1(f)) + " AND " + FinSQL(f), "Tipo = 1",
                      "TipoAudio <> 0", "Fuente IS NULL OR Fuente <> \"BOTONES\""});
  return UneSubSelects(tablas, "ID, Fecha, fechafin", where) + " ORDER BY Fecha, ID";
}

std::vector<std::string> TablasExistentes(TZConnection* conexion,
                                          const std::vector<std::string>& tablas) {
  if (tablas.empty()) return {};
  std::string pares;
  for (const auto& t : tablas) {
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

std::vector<TTramo> BuscaTramos(TDateTime inicio, const std::vector<TItemAire>& items) {
  std::vector<TTramo> tramos;
  TDateTime finAnterior = inicio;
  for (const auto& it : items) {
    // Whole seconds of the gap, fractions dropped.
    const long long ms = std::llround((it.fecha - finAnterior) * kMsPorDia);
    if (ms / 1000 > 4) tramos.push_back({finAnterior, it.fecha});
    if (it.tieneFin && it.fechaFin > finAnterior) finAnterior = it.fechaFin;
  }
  return tramos;
}

TZConnection* ConectaServer(bool hayEstacion, const std::function<std::string()>& cabinaIP,
                            const TCuentaReportes& cuenta) {
  if (!hayEstacion) {
    MensajeInfo("Escriba el nombre de la computadora que tiene los reportes", "Fidentes");
    return nullptr;
  }
  TZConnection* c = NuevaConeccion(cabinaIP(), "mysql", cuenta.usuario, cuenta.contrasena,
                                   cuenta.segundosConexion, cuenta.segundosLectura);
  if (c == nullptr) MensajeInfo("No fué posible conectarse a " + cabinaIP(), "Fidentes");
  return c;
}

namespace {

// The gaps between aired items. The rows are walked as they arrive and only the gaps are kept,
// so this can run beside the listing's load without doubling its memory.
std::vector<TTramo> BuscaLocuciones(TZConnection* con, const TFiltrosListado& f,
                                    const std::vector<std::string>& tablas) {
  std::vector<TItemAire> items;
  auto fecha = [](const TValor& v, double* r) {
    if (const auto* d = std::get_if<double>(&v)) *r = *d;
    return std::holds_alternative<double>(v);
  };
  // ID, Fecha, fechafin
  con->Recorrer(SentenciaLocuciones(f, tablas), [&](const std::vector<TValor>& fila) {
    TItemAire it{0, false, 0};
    fecha(fila[1], &it.fecha);
    it.tieneFin = fecha(fila[2], &it.fechaFin);
    items.push_back(it);
  });
  return BuscaTramos(D1(f), items);
}

void AgregaLocuciones(const std::vector<TTramo>& tramos, TMemTable* mem) {
  const int n = mem->FieldCount();
  auto indice = [mem](const char* nombre) { return mem->FieldByName(nombre).Index(); };
  const int seleccionado = indice("Seleccionado"), fecha = indice("Fecha"),
            clave = indice("Clave"), titulo = indice("Titulo"), id = indice("ID"),
            tipoAudio = indice("TipoAudio"), fechaFin = indice("FechaFin"),
            fuente = indice("Fuente"), descripcion = indice("Descripcion"),
            durAire = indice("DurAire");
  const TTexto locucion(kLocucion);
  std::vector<TRegistro> nuevas;
  nuevas.reserve(tramos.size());
  std::vector<TValor> fila(n);  // Tipo and Archivo stay NULL
  for (const auto& t : tramos) {
    fila[seleccionado] = 1LL;
    fila[fecha] = t.inicio;
    fila[clave] = TTexto();
    fila[titulo] = locucion;
    fila[id] = -1LL;
    fila[tipoAudio] = static_cast<long long>(taLocucion);
    fila[fechaFin] = t.fin;
    fila[fuente] = locucion;
    fila[descripcion] = locucion;
    fila[durAire] = t.fin - t.inicio;
    nuevas.emplace_back(std::move(fila));
  }
  mem->DisableControls();
  try {
    mem->AppendRows(std::move(nuevas));
    mem->SortOn("Fecha;ID");
  } catch (...) {
    mem->EnableControls();
    throw;
  }
  mem->EnableControls();
}

}  // namespace

TResultadoListado ListarReportes(const TFiltrosListado& f, bool hayEstacion,
                                 const std::function<std::string()>& cabinaIP,
                                 const TCuentaReportes& cuenta, TMemTable* mem) {
  if (!f.comerciales && !f.otros && !f.locuciones) {
    MensajeError("No se ha seleccionado el tipo de audio a desplegar.");
    return TResultadoListado::SinTipo;
  }
  TEspera espera;
  std::unique_ptr<TZConnection> con(ConectaServer(hayEstacion, cabinaIP, cuenta));
  if (!con) return TResultadoListado::SinConexion;
  try {
    // Months without a report table yet (the next month on its last day) are left out.
    const std::vector<std::string> tablas = TablasExistentes(con.get(), TablasDelRango(f));
    if (tablas.empty()) {
      if (mem->Active()) mem->EmptyTable();
      MensajeInfo("No hay reportes para las fechas seleccionadas.", "Fidentes");
      return TResultadoListado::SinReportes;
    }
    // The gaps come from a second statement: on a second connection the server answers it
    // while the listing loads. Without one it runs after, on the first.
    std::unique_ptr<TZConnection> con2;
    std::vector<TTramo> tramos;
    std::exception_ptr errorTramos;
    std::unique_ptr<TTrabajador> enCurso;  // joined before con2 and tramos go, also on errors
    if (f.locuciones) {
      con2.reset(NuevaConeccion(cabinaIP(), "mysql", cuenta.usuario, cuenta.contrasena,
                                cuenta.segundosConexion, cuenta.segundosLectura));
      if (con2)
        enCurso = std::make_unique<TTrabajador>([&, c = con2.get()](const std::atomic<bool>&) {
          try {
            tramos = BuscaLocuciones(c, f, tablas);
          } catch (...) {
            errorTramos = std::current_exception();
          }
        });
    }
    LlenaTabla(mem, con.get(), SentenciaListado(f, tablas), "Cargando datos ...", true, false,
               true);
    if (f.locuciones) {
      if (enCurso) {
        enCurso->Esperar();
        if (errorTramos) std::rethrow_exception(errorTramos);
      } else {
        tramos = BuscaLocuciones(con.get(), f, tablas);
      }
      AgregaLocuciones(tramos, mem);
    }
    mem->First();
  } catch (const std::exception& e) {
    MensajeError(e.what());
    return TResultadoListado::ErrorServidor;
  }
  return TResultadoListado::Listo;
}
