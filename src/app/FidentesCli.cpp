#include "app/FidentesCli.h"

#include <QDate>
#include <iostream>
#include <map>
#include <memory>

#include "app/FidentesConfig.h"
#include "app/FidentesEstaciones.h"
#include "common/NvoDialogos.h"
#include "common/NvoUtils.h"
#include "db/NvoDBUtils.h"
#include "reports/FidentesListado.h"

namespace {

const char kUso[] =
    "Uso:\n"
    "  fidentes                      abre la ventana del programa\n"
    "  fidentes listar --estacion NOMBRE|ID --desde AAAA-MM-DD --hasta AAAA-MM-DD\n"
    "                  [--comerciales] [--otros] [--locuciones] [--clave TEXTO]\n"
    "                  [--config RUTA]\n"
    "  fidentes --version            muestra la versión\n"
    "  fidentes --help               muestra esta ayuda\n"
    "\n"
    "--otros incluye \"Canciones y otros audios\"; --config indica el Config.db a usar\n"
    "(por omisión, el que está junto al programa).\n";

struct TArgumentos {
  std::map<std::string, std::string> valores;
  std::map<std::string, bool> banderas;
  std::string error;
};

TArgumentos Analizar(const std::vector<std::string>& args, size_t desde,
                     const std::vector<std::string>& conValor,
                     const std::vector<std::string>& banderas) {
  TArgumentos r;
  for (size_t i = desde; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (std::find(banderas.begin(), banderas.end(), a) != banderas.end()) {
      r.banderas[a] = true;
    } else if (std::find(conValor.begin(), conValor.end(), a) != conValor.end()) {
      if (i + 1 >= args.size()) {
        r.error = "Falta el valor de " + a;
        return r;
      }
      r.valores[a] = args[++i];
    } else {
      r.error = "Opción desconocida: " + a;
      return r;
    }
  }
  return r;
}

bool LeerFecha(const std::string& texto, TDateTime& fecha) {
  const QDate d = QDate::fromString(QString::fromStdString(texto), "yyyy-MM-dd");
  if (!d.isValid()) return false;
  fecha = DeQDate(d);
  return true;
}

std::string Texto(TField& f) { return f.IsNull() ? "" : f.AsString(); }

int Listar(const std::vector<std::string>& args, std::ostream& salida, std::ostream& errores) {
  const TArgumentos a =
      Analizar(args, 1, {"--estacion", "--desde", "--hasta", "--clave", "--config"},
               {"--comerciales", "--otros", "--locuciones"});
  if (!a.error.empty()) {
    errores << a.error << "\n\n" << kUso;
    return 2;
  }
  for (const char* o : {"--estacion", "--desde", "--hasta"})
    if (!a.valores.count(o)) {
      errores << "Falta " << o << "\n\n" << kUso;
      return 2;
    }
  TFiltrosListado f;
  if (!LeerFecha(a.valores.at("--desde"), f.desde) || !LeerFecha(a.valores.at("--hasta"), f.hasta)) {
    errores << "Las fechas se escriben AAAA-MM-DD.\n";
    return 2;
  }
  if (f.hasta < f.desde) f.desde = f.hasta;  // as the window's date pickers do
  f.comerciales = a.banderas.count("--comerciales") > 0;
  f.otros = a.banderas.count("--otros") > 0;
  f.locuciones = a.banderas.count("--locuciones") > 0;
  if (a.valores.count("--clave")) f.clave = a.valores.at("--clave");

  std::unique_ptr<TZConnection> config;
  try {
    config.reset(AbrirConfigDb(a.valores.count("--config") ? a.valores.at("--config")
                                                            : RutaConfigDb()));
  } catch (const std::exception& e) {
    errores << e.what() << "\n";
    return 1;
  }
  std::string nombre;
  const int id = BuscarEstacion(config.get(), a.valores.at("--estacion"), &nombre);
  if (id < 0) {
    errores << "No existe la estación " << a.valores.at("--estacion") << ".\n";
    return 2;
  }
  TMemTable mem;
  const TResultadoListado r = ListarReportes(
      f, true, [&] { return LeerCampoEstacion(config.get(), id, "CabinaIP"); },
      LeerCuentaReportes(), &mem);
  if (r == TResultadoListado::SinTipo) return 2;
  if (r == TResultadoListado::SinConexion || r == TResultadoListado::ErrorServidor) return 1;

  salida << "Seleccionado\tFecha\tClave\tDuracion\tDescripcion\tTitulo\tFuente\tTipoAudio\tID\n";
  if (mem.Active()) {
    for (mem.First(); !mem.Eof(); mem.Next()) {
      TField& fecha = mem.FieldByName("Fecha");
      TField& dur = mem.FieldByName("DurAire");
      salida << Texto(mem.FieldByName("Seleccionado")) << '\t'
             << (fecha.IsNull() ? "" : FormatDateTime("dd/mm/yyyy hh:nn:ss", fecha.AsDateTime()))
             << '\t' << Texto(mem.FieldByName("Clave")) << '\t'
             << (dur.IsNull() ? "" : FormatDateTime("hh:nn:ss", dur.AsDateTime())) << '\t'
             << Texto(mem.FieldByName("Descripcion")) << '\t' << Texto(mem.FieldByName("Titulo"))
             << '\t' << Texto(mem.FieldByName("Fuente")) << '\t'
             << Texto(mem.FieldByName("TipoAudio")) << '\t' << Texto(mem.FieldByName("ID"))
             << '\n';
    }
  }
  salida.flush();
  return 0;
}

}  // namespace

bool EsLineaDeComandos(const std::vector<std::string>& args) {
  if (args.empty()) return false;
  const std::string& c = args[0];
  return c == "listar" || c == "--help" || c == "-h" || c == "--version" || c == "ayuda";
}

int EjecutarLineaDeComandos(const std::vector<std::string>& args, std::ostream& salida,
                            std::ostream& errores) {
  TDialogosConsola consola;
  FijarDialogos(&consola);
  int r = 2;
  const std::string c = args.empty() ? "" : args[0];
  if (c == "--version") {
    salida << "fidentes " << VersionDelPrograma() << "\n";
    r = 0;
  } else if (c == "--help" || c == "-h" || c == "ayuda") {
    salida << kUso;
    r = 0;
  } else if (c == "listar") {
    r = Listar(args, salida, errores);
  } else {
    errores << kUso;
  }
  FijarDialogos(nullptr);
  return r;
}
