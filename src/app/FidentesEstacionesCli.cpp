/*
 * Implements the "estaciones" command-line subcommand. Arguments are parsed into a TOrden, the
 * configuration database is opened, and it becomes the default connection for the rest of the
 * call. The subcommand then lists, deletes, or appends or edits a row through TClaseEstacion's
 * validation and save. Exit codes are 2 for usage errors or an unknown station, 1 for open,
 * validation, save or exception failures, and 0 on success.
 */
#include "app/FidentesEstacionesCli.h"

#include <map>
#include <memory>
#include <ostream>

#include "app/ClaseEstacion.h"
#include "app/FidentesEstaciones.h"
#include "common/NvoDialogos.h"
#include "common/NvoTexto.h"
#include "forms/NvoRegistro.h"

const char kUsoEstaciones[] =
    "  fidentes estaciones listar [--config RUTA]\n"
    "  fidentes estaciones agregar --nombre N [--cabina IP] [--grabaciones CARPETA]\n"
    "                  [--salida CARPETA] [--observaciones T] [--config RUTA]\n"
    "  fidentes estaciones editar NOMBRE|ID (las opciones de agregar, sin --nombre\n"
    "                  obligatorio)\n"
    "  fidentes estaciones borrar NOMBRE|ID [--config RUTA]\n"
    "                  la lista sale separada por tabuladores; agregar y editar revisan\n"
    "                  lo mismo que la ventana de estaciones y terminan con 1 si no se\n"
    "                  puede guardar\n";

namespace {

// Option -> column of Estaciones.
const std::map<std::string, std::string> kColumnas = {{"--nombre", "Nombre"},
                                                      {"--cabina", "CabinaIP"},
                                                      {"--grabaciones", "RutaAuralog"},
                                                      {"--salida", "RutaGuardar"},
                                                      {"--observaciones", "Extra"}};

// valores is keyed by option, not by column; a non-empty error means parsing stopped there.
struct TOrden {
  std::string registro;  // NOMBRE|ID of editar and borrar
  std::map<std::string, std::string> valores;
  std::string config;
  std::string error;
};

TOrden Analizar(const std::vector<std::string>& args, bool conRegistro, bool conCampos) {
  TOrden o;
  // args[0] is the program's command and args[1] the subcommand, so parsing starts at 2.
  size_t i = 2;
  if (conRegistro) {
    if (args.size() <= 2 || StartsText("--", args[2])) {
      o.error = "Falta el nombre o el ID de la estación";
      return o;
    }
    o.registro = args[i++];
  }
  // Every option takes the next argument as its value, even one starting with "--". A repeated
  // option keeps its last value. For listar and borrar, only --config is accepted.
  for (; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a != "--config" && !(conCampos && kColumnas.count(a))) {
      o.error = "Opción desconocida: " + a;
      return o;
    }
    if (i + 1 >= args.size()) {
      o.error = "Falta el valor de " + a;
      return o;
    }
    (a == "--config" ? o.config : o.valores[a]) = args[++i];
  }
  return o;
}

// The shared connection is the record operations' one (as the program's is Config.db).
class TConfigCompartida {
 public:
  // Swaps in the given connection and restores the previous one on destruction. Every return and
  // exception path of the caller is covered.
  explicit TConfigCompartida(TZConnection* c) : anterior_(DefaultConnection()) {
    SetDefaultConnection(c);
  }
  ~TConfigCompartida() { SetDefaultConnection(anterior_); }

 private:
  TZConnection* anterior_;
};

std::string Texto(const TValor& v) { return TextoDeValor(v, TFieldType::ftString); }

int Listar(TZConnection* config, std::ostream& salida) {
  const TClaseEstacion& clase = ClaseEstacion();
  TPartesListado p;
  // The columns come from the station class's catalog, and the first output line holds their field
  // names.
  for (const auto& c : ColumnasDelCatalogo(&clase, "", clase.GetKeyField(), true))
    p.expresiones.push_back(c.Expression);
  p.fuente = clase.GetListingSource();
  std::unique_ptr<TNVOZQuery> q(NuevoQry(config, SqlListado(p), nullptr));
  for (int c = 0; c < q->FieldCount(); ++c) salida << (c ? "\t" : "") << q->Fields(c).FieldName();
  salida << '\n';
  for (q->First(); !q->Eof(); q->Next()) {
    for (int c = 0; c < q->FieldCount(); ++c)
      salida << (c ? "\t" : "") << Texto(q->Fields(c).Value());
    salida << '\n';
  }
  return 0;
}

// Validates and saves the row as Aceptar and the editor do; 1 when refused.
int Guardar(TNVOZQuery& q, TZConnection* config, const TOrden& o, int modo, int id,
            std::ostream& salida) {
  const TClaseEstacion& clase = ClaseEstacion();
  // Only the fields given on the command line are touched. An empty value sets the field to null
  // rather than to an empty string.
  for (const auto& [opcion, valor] : o.valores) {
    TField& f = q.FieldByName(kColumnas.at(opcion));
    if (valor.empty())
      f.Clear();  // as an empty box in the editor
    else
      f.SetString(valor);
  }
  TStringList causas;
  if (!clase.Validar(q, config, modo, id, causas)) {
    std::string texto;
    UneLineas(causas, texto);
    // Refusal reasons are shown through MensajeError, not written to the errores stream.
    MensajeError(clase.GetRejectHeader() + "\r\n\r\n" + texto);
    return 1;
  }
  const int llave = clase.Guardar(q, config);
  if (llave == -1) return 1;
  // On success, the saved row's key is printed.
  salida << llave << '\n';
  return 0;
}

}  // namespace

int EstacionesDesdeLineaDeComandos(const std::vector<std::string>& args, std::ostream& salida,
                                   std::ostream& errores) {
  // Any subcommand other than the four known ones, or none, prints usage and returns 2.
  const std::string c = args.size() > 1 ? args[1] : "";
  const bool conRegistro = c == "editar" || c == "borrar";
  if (c != "listar" && c != "agregar" && !conRegistro) {
    errores << "Uso:\n" << kUsoEstaciones;
    return 2;
  }
  const TOrden o = Analizar(args, conRegistro, c == "agregar" || c == "editar");
  if (!o.error.empty()) {
    errores << o.error << "\n\nUso:\n" << kUsoEstaciones;
    return 2;
  }
  // Editing needs no --nombre because it keeps the stored name.
  if (c == "agregar" && !o.valores.count("--nombre")) {
    errores << "Falta --nombre\n\nUso:\n" << kUsoEstaciones;
    return 2;
  }
  std::unique_ptr<TZConnection> config;
  try {
    config.reset(AbrirConfigDb(o.config.empty() ? RutaConfigDb() : o.config));
  } catch (const std::exception& e) {
    errores << e.what() << "\n";
    return 1;
  }
  TConfigCompartida compartida(config.get());
  const TClaseEstacion& clase = ClaseEstacion();
  try {
    if (c == "listar") return Listar(config.get(), salida);
    int id = -1;
    if (conRegistro) {
      id = BuscarEstacion(config.get(), o.registro, nullptr);
      if (id < 0) {
        errores << "No existe la estación " << o.registro << ".\n";
        return 2;
      }
    }
    // This returns 0 or 1 from RemoveRecord's result.
    if (c == "borrar") return clase.RemoveRecord(id, nullptr, false, true) ? 0 : 1;
    std::unique_ptr<TNVOZQuery> q(
        NuevoQry(config.get(), c == "agregar" ? clase.SqlSinRenglones() : clase.SqlDelRegistro(id),
                 nullptr));
    if (c == "agregar") {
      q->Append();
      // A new row gets an explicit 0 in Borrado when that column exists and is still null.
      if (TField* b = q->FindField("Borrado"); b != nullptr && b->IsNull()) b->SetInteger(0);
      return Guardar(*q, config.get(), o, mdAgregando, -1, salida);
    }
    q->Edit();
    // Edit mode passes the found ID so validation can tell the row from the others; agregar passes
    // -1.
    return Guardar(*q, config.get(), o, mdEditando, id, salida);
  } catch (const std::exception& e) {
    errores << e.what() << "\n";
    return 1;
  }
}
