/*
 * Parses the command line and dispatches it. The debug switch is stripped, --version and help are
 * answered here, and each command goes to its runner, with any uncaught exception turned into a
 * message and status 1. Listing, generating and packaging share Preparar, which reads the options
 * into a TListado, checks the dates and limits, opens Config.db and resolves the station or every
 * station; each command then walks l.estaciones. Exit statuses follow one scheme: 0 for success, 1
 * when the work itself fails, 2 for a wrong command line or unusable settings. Console dialogs are
 * installed for the run and removed at its end.
 */
#include "app/FidentesCli.h"

#include <QDate>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <numeric>

#include "app/AuditoriaCli.h"
#include "app/FidentesActualizar.h"
#include "app/FidentesConfig.h"
#include "app/FidentesConstancia.h"
#include "app/FidentesEstaciones.h"
#include "app/FidentesEstacionesCli.h"
#include "app/FidentesGeneracion.h"
#include "app/FirmaCli.h"
#include "app/PaqueteCliente.h"
#include "app/VerificarConstancia.h"
#include "app/VigilanciaCli.h"
#include "common/NvoArchivos.h"
#include "common/NvoDialogos.h"
#include "common/NvoTexto.h"
#include "common/NvoUtils.h"
#include "comprobacion/ComprobarCli.h"
#include "db/NvoDBUtils.h"
#include "diag/NvoDebugUtils.h"
#include "reports/FidentesListado.h"

namespace {

// Each usage block starts with two spaces and continues with eighteen-space indents, so Uso and
// UsoDe can join them into one help text.
const char kUsoListar[] =
    "  fidentes listar (--estacion NOMBRE|ID | --todas) --desde AAAA-MM-DD\n"
    "                  --hasta AAAA-MM-DD\n"
    "                  [--comerciales] [--otros] [--locuciones] [--clave TEXTO]\n"
    "                  [--config RUTA]\n";
const char kUsoGenerar[] =
    "  fidentes generar  (las opciones de listar) [--salida CARPETA] [--segundos N]\n"
    "                  [--constancia] [--comprobar [--corregir-reloj]]\n"
    "                  [--omitir-existentes] [--parte K/N]\n"
    "                  corta un fidente por cada renglón listado, con N\n"
    "                  segundos (de 0 a 86400) antes y después; con --constancia\n"
    "                  escribe además la constancia (PDF y CSV) del lote; con\n"
    "                  --comprobar busca cada spot (su Archivo) en el audio grabado\n"
    "                  ([COMPROBACION] Busqueda segundos antes y después, 120 por\n"
    "                  omisión) y termina con 1 si alguno no se escuchó al aire;\n"
    "                  --corregir-reloj corta además cada fidente donde el audio\n"
    "                  tiene el spot; con --omitir-existentes conserva el fidente\n"
    "                  que ya está en CARPETA si es el corte de su renglón (una\n"
    "                  constancia anterior lo lista con su SHA-256, o un corte nuevo\n"
    "                  da los mismos bytes): \"ya existía\". Dos\n"
    "                  generaciones en una carpeta se esperan: la segunda hasta\n"
    "                  [CONFIG] EsperaBloqueo segundos (600 por omisión). Cada\n"
    "                  estación va a su carpeta de salida de Config.db, o a CARPETA\n"
    "                  con --salida (con --todas, a CARPETA/<estación>); --salida es\n"
    "                  obligatoria para una estación sin carpeta de salida. Con\n"
    "                  --todas al final se resume cada estación; --parte K/N (con\n"
    "                  --todas) toma solo la parte K de N en que se reparten las\n"
    "                  estaciones por su nombre, para repartir el trabajo entre N\n"
    "                  procesos o máquinas\n";
const char kUsoPaquete[] =
    "  fidentes paquete --clave CLAVE (--estacion NOMBRE|ID | --todas)\n"
    "                  --desde AAAA-MM-DD --hasta AAAA-MM-DD --salida CARPETA\n"
    "                  [--segundos N] [--comprobar [--corregir-reloj]] [--zip]\n"
    "                  [--config RUTA]\n"
    "                  el paquete para el cliente: los fidentes de los anuncios de la\n"
    "                  clave CLAVE en cada estación, una constancia para el cliente\n"
    "                  (firmada y sellada como las de generar) y una página, index.html,\n"
    "                  que los reproduce y comprueba en cualquier navegador, en\n"
    "                  CARPETA/<CLAVE>_<desde>_<hasta>; con --zip también un .zip con\n"
    "                  todo. Termina con 1 si algún fidente no se pudo escribir (o, con\n"
    "                  --comprobar, no se escuchó al aire) o si la clave no tiene anuncios\n"
    "                  en el periodo\n";
const char kUsoVerificar[] =
    "  fidentes verificar CONSTANCIA.csv [--clave-publica RUTA.pub] [--exigir-firma]\n"
    "                  [--ca-sello RUTA.pem]\n"
    "                  revisa que cada fidente de la constancia siga en su carpeta y sin\n"
    "                  cambios: OK, modificado o falta; y, si está firmada, su firma\n"
    "                  (con la clave de [FIRMA] o la de --clave-publica) y su sello de\n"
    "                  tiempo (con las autoridades de --ca-sello o de [FIRMA]\n"
    "                  CertificadosSello); termina con 1 si una no es válida, o sin firma\n"
    "                  con --exigir-firma\n";
// Appended after a blank line to the full help and to the help of the commands that take dates.
const char kNotaOpciones[] =
    "--desde y --hasta aceptan también hoy, ayer y -N (N días antes de hoy). --todas\n"
    "recorre cada estación no borrada; listar pone entonces su nombre en la primera columna.\n"
    "--otros incluye \"Canciones y otros audios\"; --config indica el Config.db a usar\n"
    "(por omisión, el que está junto al programa). DEBUG, en cualquier lugar, escribe la\n"
    "bitácora de depuración.\n";

}  // namespace

// The day is the start of a whole day: floor(hoy) drops the time fraction. For example, with hoy
// at 45000.75, "hoy" gives 45000, "ayer" gives 44999 and "-3" gives 44997.
bool LeerDia(const std::string& texto, TDateTime hoy, TDateTime& dia) {
  const TDateTime inicio = std::floor(hoy);
  if (texto == "hoy" || texto == "ayer") {
    dia = inicio - (texto == "ayer" ? 1 : 0);
    return true;
  }
  // The 2–6 length limit keeps N to one to five digits, so stoi cannot overflow. "-" alone, or a
  // minus followed by letters, falls through to the date parser, which rejects it. "-0" means
  // today.
  if (texto.size() >= 2 && texto.size() <= 6 && texto[0] == '-' &&
      std::all_of(texto.begin() + 1, texto.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    const int dias = std::stoi(texto.substr(1));
    // Caps N at 36500 days, so "-99999" is refused instead of reaching back further.
    if (dias > 36500) return false;
    dia = inicio - dias;
    return true;
  }
  // An exact yyyy-MM-dd format: partial dates and impossible days such as 2023-02-30 give an
  // invalid QDate.
  const QDate d = QDate::fromString(QString::fromStdString(texto), "yyyy-MM-dd");
  if (!d.isValid()) return false;
  dia = DeQDate(d);
  return true;
}

namespace {

// The full help, with the commands in a fixed order; some blocks come from the modules that run
// those commands.
std::string Uso() {
  return std::string(
             "Uso:\n"
             "  fidentes                      abre la ventana del programa\n") +
         kUsoListar + kUsoGenerar + kUsoPaquete + fid::app::kUsoAuditar + fid::app::kUsoVigilar + kUsoVerificar + fid::app::kUsoFirma + fid::app::kUsoSellar +
         kUsoComprobar + kUsoEstaciones + kUsoActualizar +
         "  fidentes --version            muestra la versión\n"
         "  fidentes --help               muestra esta ayuda\n"
         "\n" +
         kNotaOpciones;
}

// Help for one command. Any name not matched above gets listar's text unless it is generar. Only
// the commands that take dates get the note on options.
std::string UsoDe(const std::string& comando) {
  if (comando == "verificar") return "Uso:\n" + std::string(kUsoVerificar);
  if (comando == "paquete") return "Uso:\n" + std::string(kUsoPaquete) + "\n" + kNotaOpciones;
  if (comando == "auditar")
    return "Uso:\n" + std::string(fid::app::kUsoAuditar) + "\n" + kNotaOpciones;
  if (comando == "vigilar") return "Uso:\n" + std::string(fid::app::kUsoVigilar);
  if (comando == "firma") return "Uso:\n" + std::string(fid::app::kUsoFirma);
  if (comando == "sellar") return "Uso:\n" + std::string(fid::app::kUsoSellar);
  return "Uso:\n" + std::string(comando == "generar" ? kUsoGenerar : kUsoListar) + "\n" +
         kNotaOpciones;
}

bool EsAyuda(const std::string& a) { return a == "--help" || a == "-h" || a == "ayuda"; }

// DEBUG, \DEBUG, /DEBUG or -DEBUG in any case: the debug switch, read by the log at start.
bool EsInterruptorDebug(const std::string& a) {
  // Compared after UpperCase, so "debug" and "/Debug" match as well.
  const std::string u = UpperCase(a);
  return u == "DEBUG" || u == "\\DEBUG" || u == "/DEBUG" || u == "-DEBUG";
}

// Removing the switch before dispatch lets it stand anywhere, even before the command word.
std::vector<std::string> SinInterruptorDebug(const std::vector<std::string>& args) {
  std::vector<std::string> r;
  for (const auto& a : args)
    if (!EsInterruptorDebug(a)) r.push_back(a);
  return r;
}

// valores keeps the last value of each option, so a repeated option overwrites the earlier one.
// banderas only ever holds true, so presence is tested with count. A non-empty error means parsing
// stopped there.
struct TArgumentos {
  std::map<std::string, std::string> valores;
  std::map<std::string, bool> banderas;
  std::string error;
};

// Every word from `desde` on must be a known flag, or an option followed by its value. The first
// unknown word, or an option left without a value at the end, stops parsing with `error` set.
// Entries parsed before that remain in the result.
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
      // The value is taken as it is, even when it starts with "--": "--desde --hasta" makes
      // "--hasta" the value of --desde.
      r.valores[a] = args[++i];
    } else {
      r.error = "Opción desconocida: " + a;
      return r;
    }
  }
  return r;
}

// "comprobar" with the percent of a spot the air must hold from the settings.
int Comprobar(const std::vector<std::string>& args, std::ostream& salida, std::ostream& errores) {
  // Both settings are read before the check starts, so a bad value stops the command with its
  // message and status 2.
  int minimo = kMinimoAlAirePorOmision;
  std::string error;
  if (!LeerMinimoAlAire(minimo, error) ||
        !LeerCacheMB(error)) {
    errores << error << "\n";
    return 2;
  }
  return ComprobarDesdeLineaDeComandos(args, salida, errores, minimo);
}

// What listing and generating share: the arguments, Config.db, the broadcasters and the filters.
struct TListado {
  TArgumentos args;
  // Replaced by the setting's value only when --comprobar is given.
  double busqueda = 120;  // with --comprobar
  int minimoAlAire = kMinimoAlAirePorOmision;
  std::unique_ptr<TZConnection> config;
  bool todas = false;
  std::vector<TEstacionVigente> estaciones;  // the one asked for, or every one with --todas
  // Parallel to estaciones: the same index names the same station, and Preparar keeps them aligned
  // when it filters.
  std::vector<std::string> carpetas;         // each station's folder inside --salida, with --todas
  TFiltrosListado filtros;
  TDateTime desde = 0, hasta = 0;
  int segundos = 0;  // the margin, when generating
  int esperaBloqueo = kEsperaBloqueoPorOmision;
};

// The arguments, Config.db and the stations; -1 when all is ready, else the exit status.
int Preparar(TListado& l, const std::vector<std::string>& args, bool generar,
             std::ostream& errores) {
  // The client's package cuts as generar does, only the client's spots, into its own folder.
  const bool paquete = args[0] == "paquete";
  // The accepted options depend on the command. listar takes only the filters. generar adds
  // output, margin and check options. paquete drops --parte, the type filters, --constancia and
  // --omitir-existentes, and adds --zip. An option outside the set is reported as unknown.
  std::vector<std::string> conValor = {"--estacion", "--desde", "--hasta", "--clave", "--config"};
  if (generar) conValor.insert(conValor.end(), {"--salida", "--segundos"});
  if (generar && !paquete) conValor.push_back("--parte");
  std::vector<std::string> banderas = {"--todas"};
  if (!paquete) banderas.insert(banderas.end(), {"--comerciales", "--otros", "--locuciones"});
  if (generar) banderas.insert(banderas.end(), {"--comprobar", "--corregir-reloj"});
  if (generar && !paquete) banderas.insert(banderas.end(), {"--constancia", "--omitir-existentes"});
  if (paquete) banderas.push_back("--zip");
  l.args = Analizar(args, 1, conValor, banderas);
  const TArgumentos& a = l.args;
  if (!a.error.empty()) {
    errores << a.error << "\n\n" << UsoDe(args[0]);
    return 2;
  }
  l.todas = a.banderas.count("--todas") > 0;
  if (l.todas && a.valores.count("--estacion")) {
    errores << "--todas se usa en lugar de --estacion.\n\n" << UsoDe(args[0]);
    return 2;
  }
  TParte parte;
  // Without --parte, `parte` keeps its defaults, and the share filter below only applies when
  // parte.n > 1.
  if (a.valores.count("--parte")) {
    std::string error;
    if (!LeerParte(a.valores.at("--parte"), l.todas, parte, error)) {
      errores << error << "\n\n" << UsoDe(args[0]);
      return 2;
    }
  }
  // For paquete, --clave and --salida are inserted first, so their absence is reported before the
  // dates'.
  std::vector<const char*> obligatorias = {"--desde", "--hasta"};
  if (!l.todas) obligatorias.push_back("--estacion");
  if (paquete) obligatorias.insert(obligatorias.begin(), {"--clave", "--salida"});
  for (const char* o : obligatorias)
    if (!a.valores.count(o)) {
      errores << "Falta " << o << "\n\n" << UsoDe(args[0]);
      return 2;
    }
  TFiltrosListado& f = l.filtros;
  // Both dates are read against the same Hoy(), so "hoy" names the same day in each.
  const TDateTime hoy = Hoy();
  if (!LeerDia(a.valores.at("--desde"), hoy, f.desde) ||
      !LeerDia(a.valores.at("--hasta"), hoy, f.hasta)) {
    errores << "Las fechas se escriben AAAA-MM-DD, hoy, ayer o -N (N días antes de hoy).\n";
    return 2;
  }
  // Equal dates are allowed and give a one-day range.
  if (f.hasta < f.desde) {
    errores << "La fecha de --desde (" << a.valores.at("--desde")
            << ") es posterior a la de --hasta (" << a.valores.at("--hasta") << ").\n";
    return 2;
  }
  l.desde = f.desde;
  l.hasta = f.hasta;
  // Trimmed first, so a key made only of blanks counts as empty.
  if (paquete && Trim(a.valores.at("--clave")).empty()) {
    errores << "--clave no puede estar vacía: es la clave del cliente.\n";
    return 2;
  }
  // A package always lists commercials; it does not accept the type flags at all.
  f.comerciales = paquete || a.banderas.count("--comerciales") > 0;
  f.otros = a.banderas.count("--otros") > 0;
  f.locuciones = a.banderas.count("--locuciones") > 0;
  if (a.valores.count("--clave")) f.clave = a.valores.at("--clave");
  if (generar) {
    // An explicit --segundos overrides the setting; either way the margin runs from 0 to
    // kSegundosMaximos.
    if (a.valores.count("--segundos")) {
      if (!LeerMargen(a.valores.at("--segundos"), l.segundos)) {
        errores << "--segundos debe ser un número entero de 0 a " << kSegundosMaximos << ".\n";
        return 2;
      }
    } else {
      std::string error;
      if (!LeerSegundos(l.segundos, error)) {
        errores << error << "\n";
        return 2;
      }
    }
    std::string error;
    if (!LeerEsperaBloqueo(l.esperaBloqueo, error)) {
      errores << error << "\n";
      return 2;
    }
  }

  // Checked before Config.db is opened, so a command-line mistake is reported without touching the
  // database.
  if (a.banderas.count("--corregir-reloj") && !a.banderas.count("--comprobar")) {
    errores << "--corregir-reloj se usa junto con --comprobar: el reloj se mide al comprobar "
               "el audio.\n";
    return 2;
  }
  // These settings are read only with --comprobar, so a bad value in them does not block runs that
  // do not check audio.
  if (a.banderas.count("--comprobar")) {
    std::string error;
    if (!LeerBusqueda(l.busqueda, error) || !LeerMinimoAlAire(l.minimoAlAire, error) ||
        !LeerCacheMB(error)) {
      errores << error << "\n";
      return 2;
    }
  }

  // Status 1, not 2: the command line was right, but the database could not be opened.
  try {
    l.config.reset(
        AbrirConfigDb(a.valores.count("--config") ? a.valores.at("--config") : RutaConfigDb()));
  } catch (const std::exception& e) {
    errores << e.what() << "\n";
    return 1;
  }
  if (l.todas) {
    l.estaciones = EstacionesVigentes(l.config.get());
    if (l.estaciones.empty()) {
      errores << "No hay estaciones en Config.db.\n";
      return 2;
    }
    // The folders are named over every station, so a share writes where a whole run would.
    l.carpetas = CarpetasDeEstaciones(l.estaciones);
    // Keeps only the stations of share K, filtering estaciones and carpetas together so their
    // indexes stay aligned.
    if (parte.n > 1) {
      std::vector<TEstacionVigente> estaciones;
      std::vector<std::string> carpetas;
      for (size_t i = 0; i < l.estaciones.size(); ++i)
        if (EnLaParte(l.estaciones[i].nombre, parte)) {
          estaciones.push_back(l.estaciones[i]);
          carpetas.push_back(l.carpetas[i]);
        }
      // An empty share is only warned about: the run goes on with no stations.
      if (estaciones.empty())
        errores << "Ninguna estación cae en la parte " << parte.k << "/" << parte.n << ".\n";
      l.estaciones = std::move(estaciones);
      l.carpetas = std::move(carpetas);
    }
    return -1;
  }
  TEstacionVigente e;
  // A negative id means no match. On success the station's name is also written into e.nombre.
  e.id = BuscarEstacion(l.config.get(), a.valores.at("--estacion"), &e.nombre);
  if (e.id < 0) {
    errores << "No existe la estación " << a.valores.at("--estacion") << ".\n";
    return 2;
  }
  l.estaciones.push_back(e);
  return -1;
}

// Lists one station as the window's "Mostrar"; -1 when done, else the exit status.
int ListarEstacion(TListado& l, int id, TMemTable& mem) {
  // CabinaIP is read through a callback, so the listing itself decides when to read it. SinTipo
  // maps to 2, as a setup problem; a connection or server failure maps to 1.
  const TResultadoListado r = ListarReportes(
      l.filtros, true, [&] { return LeerCampoEstacion(l.config.get(), id, "CabinaIP"); },
      LeerCuentaReportes(), &mem);
  if (r == TResultadoListado::SinTipo) return 2;
  if (r == TResultadoListado::SinConexion || r == TResultadoListado::ErrorServidor) return 1;
  return -1;
}

int Listar(const std::vector<std::string>& args, std::ostream& salida, std::ostream& errores) {
  TListado l;
  int r = Preparar(l, args, false, errores);
  if (r >= 0) return r;
  // With --todas the station's name leads each line; a station that cannot be listed is
  // reported and the others still are.
  int estado = 0;
  // Shared by every station, so the column header is printed once for the whole run.
  bool encabezado = false;
  // The lines go out as the server sends the rows: nothing of the listing is kept.
  for (const auto& e : l.estaciones) {
    fid::reports::TLineasListado lineas(salida, l.todas ? e.nombre + "\t" : "");
    auto encabeza = [&] {
      if (!encabezado) salida << fid::reports::TLineasListado::Encabezado(l.todas);
      encabezado = true;
    };
    const TResultadoListado rl = fid::reports::RecorrerReportes(
        l.filtros, true, [&] { return LeerCampoEstacion(l.config.get(), e.id, "CabinaIP"); },
        LeerCuentaReportes(),
        [&](const std::vector<TFieldDef>& defs) {
          lineas.Columnas(defs);
          encabeza();
        },
        [&](const std::vector<TValor>& fila) { lineas.Linea(fila); });
    // Flushed before the status is looked at, so rows already received are written even when the
    // station then fails.
    lineas.Vaciar();
    // A missing type ends the whole run with 2, while a connection or server failure only skips
    // that station and leaves 1 as the final status.
    if (rl == TResultadoListado::SinTipo) return 2;
    if (rl == TResultadoListado::SinConexion || rl == TResultadoListado::ErrorServidor) {
      if (l.todas) errores << "No se pudo listar la estación " << e.nombre << ".\n";
      estado = 1;
      continue;
    }
    encabeza();
  }
  salida.flush();
  return estado;
}

// Makes the output folder; why it cannot be made, or empty.
std::string CrearCarpetaDeSalida(const std::string& carpeta) {
  namespace fs = std::filesystem;
  std::error_code ec;
  // Its error is kept only for the message. Success is judged by is_directory afterwards, so a
  // folder that already exists also succeeds.
  fs::create_directories(carpeta, ec);
  std::error_code ec2;
  if (fs::is_directory(carpeta, ec2)) return "";
  // A file in the way: the system only says that a folder is missing.
  for (fs::path p(carpeta); !p.empty(); p = p.parent_path()) {
    if (fs::exists(p, ec2) && !fs::is_directory(p, ec2))
      return "No se pudo crear la carpeta " + carpeta + " (" + p.string() +
             " es un archivo, no una carpeta).";
    // At the root, parent_path returns the same path, so the walk stops there.
    if (p == p.parent_path()) break;
  }
  // ec can be clear even though no folder exists; EIO then supplies the system's reason.
  return "No se pudo crear la carpeta " + carpeta + MotivoDelSistema(ec ? ec.value() : EIO) + ".";
}

// How the arguments run a batch: the margin, the days, the audio check and the folder's wait.
void OpcionesDelLote(const TListado& l, TPeticionGeneracion& p, std::ostream& errores) {
  // The margin is captured by value, because p.segundos is a function that is called later.
  p.segundos = [segundos = l.segundos] { return segundos; };
  p.desde = l.desde;
  p.hasta = l.hasta;
  p.comprobar = l.args.banderas.count("--comprobar") > 0;
  p.corregirReloj = l.args.banderas.count("--corregir-reloj") > 0;
  p.busqueda = l.busqueda;
  p.esperaBloqueo = l.esperaBloqueo;
  p.minimoAlAire = l.minimoAlAire;
  p.rutas = LeerMapaDeRutas();
  // Captures errores by reference, so the request must not outlive that stream. endl prints each
  // wait notice at once.
  p.avisoEspera = [&errores](const std::string& aviso) { errores << aviso << std::endl; };
}

// One station's batch; `resumen` receives its line of the run's summary. True when every proof
// was written (and, with --comprobar, every checked spot heard). `carpetaEnSalida`: its folder
// inside --salida with --todas.
bool GenerarEstacion(TListado& l, const TEstacionVigente& e, const std::string& carpetaEnSalida,
                     std::ostream& salida, std::ostream& errores, std::string& resumen,
                     std::string* carpetaEscrita = nullptr) {
  // Fills in this station's summary line and returns false, so every early exit still leaves one
  // summary line.
  auto fallo = [&](const std::string& motivo) {
    resumen = e.nombre + ": no se generó: " + motivo;
    return false;
  };
  const std::string rutaAuralog = LeerCarpetaEstacion(l.config.get(), e.id, "RutaAuralog");
  const std::string rutaGuardar = LeerCarpetaEstacion(l.config.get(), e.id, "RutaGuardar");
  // A Windows folder that no [RUTAS] line maps would become a folder named with its "\" here.
  if (const std::string m = MotivoCarpetaDeWindows(rutaAuralog, true); !m.empty()) {
    errores << m << "\n";
    return fallo("su carpeta de grabaciones es de Windows");
  }
  std::string salidaPedida;
  if (l.args.valores.count("--salida")) {
    salidaPedida = l.args.valores.at("--salida");
    // With --todas, each station writes into its own subfolder of --salida, named by
    // CarpetasDeEstaciones over every station.
    if (l.todas) salidaPedida = IncluyeSeparador(salidaPedida) + carpetaEnSalida;
  } else {
    salidaPedida = rutaGuardar;
    if (Trim(salidaPedida).empty()) {
      errores << "La estación " << e.nombre
              << " no tiene carpeta de salida (RutaGuardar en Config.db); use --salida.\n";
      return fallo("no tiene carpeta de salida");
    }
    if (const std::string m = MotivoCarpetaDeWindows(salidaPedida, false); !m.empty()) {
      errores << m << "\n";
      return fallo("su carpeta de salida es de Windows");
    }
  }
  TMemTable mem;
  const int r = ListarEstacion(l, e.id, mem);
  // The listing has already printed why it failed.
  if (r >= 0) return fallo("no se pudo listar (vea el mensaje anterior)");
  TPeticionGeneracion p;
  // Rows are built only from an active, non-empty table, using every record index from 0 to
  // RecordCount-1.
  p.listaVacia = !mem.Active() || mem.IsEmpty();
  if (!p.listaVacia) {
    std::vector<int> todas(static_cast<size_t>(mem.RecordCount()));
    std::iota(todas.begin(), todas.end(), 0);
    p.filas = FilasDeFidentes(mem, todas);
  }
  p.nombreEstacion = e.nombre;
  p.rutaAuralog = rutaAuralog;
  p.rutaGuardar = rutaGuardar;
  std::string sinCarpeta;
  // Called when generation needs its folder: the folder is created then. On failure the reason is
  // kept in sinCarpeta for motivoSinCarpeta. The proposed name is ignored because the command line
  // leaves no choice.
  p.elegirCarpeta = [&](const std::string&, std::string& elegida) {
    sinCarpeta = CrearCarpetaDeSalida(salidaPedida);
    if (!sinCarpeta.empty()) return false;
    elegida = salidaPedida;
    return true;
  };
  p.motivoSinCarpeta = [&] { return sinCarpeta; };
  p.guardarCarpeta = [&](const std::string& c) {
    // Every station's folder is its own or a one-off collection: --todas keeps Config.db as is.
    if (l.todas) return;
    // Only a convenience for the window's next batch: a read-only Config.db must not stop this one.
    try {
      GuardarRutaGuardar(l.config.get(), e.id, c);
    } catch (const std::exception& ex) {
      errores << "No se pudo guardar la carpeta de salida de la estación en Config.db: "
              << ex.what() << "\n";
    }
  };
  OpcionesDelLote(l, p, errores);
  p.constancia = l.args.banderas.count("--constancia") > 0;
  p.omitirExistentes = l.args.banderas.count("--omitir-existentes") > 0;
  const TResultadoGeneracion g = GenerarFidentes(p);
  if (carpetaEscrita) *carpetaEscrita = g.carpeta;
  salida << ReplaceAll(g.Informe(), "\r\n", "\n") << "\n";
  salida.flush();
  // Errors are counted as selected rows minus written proofs, floored at 0. For example, 10
  // selected and 7 written give "3 filas con error".
  int seleccionadas = 0;
  for (const auto& f : p.filas) seleccionadas += f.seleccionado ? 1 : 0;
  resumen = e.nombre + ": " + std::to_string(g.generados) + " fidentes escritos, " +
            std::to_string(std::max(0, seleccionadas - g.generados)) + " filas con error" +
            (g.constancia.empty() ? "" : ", constancia " + g.constancia.front());
  // True only when generation reported no errors and the audio check did not fail.
  return g.errores.empty() && !g.ComprobacionFallida();
}

int Generar(const std::vector<std::string>& args, std::ostream& salida, std::ostream& errores) {
  TListado l;
  const int r = Preparar(l, args, true, errores);
  if (r >= 0) return r;
  if (!l.todas) {
    std::string resumen;
    // A single station gives 0 or 1 directly, with no summary.
    return GenerarEstacion(l, l.estaciones.front(), "", salida, errores, resumen) ? 0 : 1;
  }
  std::vector<std::string> resumenes, carpetas;
  bool todas = true;
  for (size_t i = 0; i < l.estaciones.size(); ++i) {
    const TEstacionVigente& e = l.estaciones[i];
    salida << "== " << e.nombre << " ==\n";
    salida.flush();
    std::string resumen, carpeta;
    // The call comes before `&& todas`, so one failed station does not skip the stations after it.
    todas = GenerarEstacion(l, e, l.carpetas[i], salida, errores, resumen, &carpeta) && todas;
    resumenes.push_back(resumen);
    // A station that failed before generating leaves an empty folder name here.
    carpetas.push_back(carpeta);
  }
  // The daily run catches up with the stamps an authority that was down left missing.
  fid::app::SellarCarpetasEscritas(carpetas, salida);
  salida << "Resumen:\n";
  for (const auto& linea : resumenes) salida << "  " << linea << "\n";
  salida.flush();
  return todas ? 0 : 1;
}

// The client's package over the station asked for, or every one.
int Paquete(const std::vector<std::string>& args, std::ostream& salida, std::ostream& errores) {
  TListado l;
  const int r = Preparar(l, args, true, errores);
  if (r >= 0) return r;
  fid::app::TPeticionPaquete p;
  // The client's key, copied by Preparar from --clave into the filters.
  p.clave = l.filtros.clave;
  p.salida = l.args.valores.at("--salida");
  p.zip = l.args.banderas.count("--zip") > 0;
  OpcionesDelLote(l, p.lote, errores);
  p.alEmpezarEstacion = [&](const std::string& nombre) {
    salida << "== " << nombre << " ==" << std::endl;
  };
  for (const auto& e : l.estaciones) {
    fid::app::TEstacionDelPaquete d;
    d.nombre = e.nombre;
    d.rutaAuralog = LeerCarpetaEstacion(l.config.get(), e.id, "RutaAuralog");
    // Captures l by reference and the station by value; the station is listed only when
    // GenerarPaquete calls this, once per station.
    d.listar = [&l, e, ruta = d.rutaAuralog](std::vector<TFilaFidente>& filas,
                                              std::string& error) {
      // A Windows folder that no [RUTAS] line maps would become a folder named with its "\".
      if (const std::string m = MotivoCarpetaDeWindows(ruta, true); !m.empty()) {
        error = m;
        return false;
      }
      TMemTable mem;
      if (ListarEstacion(l, e.id, mem) >= 0) {
        error = "No se pudo listar la estación " + e.nombre + " (vea el mensaje anterior).";
        return false;
      }
      if (mem.Active() && !mem.IsEmpty()) {
        std::vector<int> todas(static_cast<size_t>(mem.RecordCount()));
        std::iota(todas.begin(), todas.end(), 0);
        filas = FilasDeFidentes(mem, todas);
      }
      return true;
    };
    p.estaciones.push_back(std::move(d));
  }
  const fid::app::TResultadoPaquete g = fid::app::GenerarPaquete(p);
  // With no ads for the key in the period, only the first error is printed and the status is 1.
  if (g.sinAnuncios) {
    errores << g.errores.front() << "\n";
    return 1;
  }
  salida << g.Informe() << "\n";
  salida.flush();
  return g.Salida();
}

// One line per proof the certificate says was written: its state and its name; then, for a
// signed certificate, its signature and its stamp.
int Verificar(const std::vector<std::string>& args, std::ostream& salida, std::ostream& errores) {
  std::string csv, clavePublica, caSello;
  bool exigirFirma = false, bien = true;
  for (size_t i = 1; i < args.size() && bien; ++i) {
    const std::string& a = args[i];
    if (a == "--exigir-firma") {
      exigirFirma = true;
    } else if (a == "--clave-publica" || a == "--ca-sello") {
      // An option's value must be present and non-empty.
      bien = i + 1 < args.size() && !args[i + 1].empty();
      if (bien) (a == "--ca-sello" ? caSello : clavePublica) = args[++i];
    } else {
      // Only one positional word is allowed, and it must not look like an option. A second file,
      // or an unknown "--" word, sends the run to the usage text with status 2.
      bien = csv.empty() && !a.starts_with("--");
      csv = a;
    }
  }
  if (!bien || csv.empty()) {
    errores << UsoDe("verificar");
    return 2;
  }
  std::vector<fid::app::TVerificacionFidente> r;
  std::string error;
  bool filaRepetida = false;
  if (!fid::app::VerificarConstancia(csv, r, error, &filaRepetida)) {
    errores << error << "\n";
    // A certificate whose rows disagree fails its check like a changed proof; 2 stays for a
    // file that cannot be checked at all.
    return filaRepetida ? 1 : 2;
  }
  bool todos = true;
  for (const auto& v : r) {
    salida << v.estado << '\t' << v.archivo << '\n';
    // The check passes only if every row is exactly "OK".
    todos = todos && v.estado == "OK";
  }
  std::vector<std::string> lineas;
  bool falla = false;
  // The signature and stamp are checked even when some rows failed, so their lines are always
  // printed. `falla` alone reports their failure.
  fid::app::VerificarFirmaYSello(csv, clavePublica, caSello, exigirFirma, lineas, falla);
  for (const auto& l : lineas) salida << l << '\n';
  salida.flush();
  return todos && !falla ? 0 : 1;
}

}  // namespace

bool EsLineaDeComandos(const std::vector<std::string>& todos) {
  // Any word starts the command line: a mistyped command is told so, not answered with the
  // window (nor, without a display, with the platform's error).
  return !SinInterruptorDebug(todos).empty();
}

bool LineaDeComandosPinta(const std::vector<std::string>& todos) {
  const std::vector<std::string> args = SinInterruptorDebug(todos);
  // True only for paquete, and for generar when "--constancia" appears among its words.
  return !args.empty() &&
         (args[0] == "paquete" || (args[0] == "generar" && std::find(args.begin(), args.end(),
                                                                    "--constancia") != args.end()));
}

int EjecutarLineaDeComandos(const std::vector<std::string>& todos, std::ostream& salida,
                            std::ostream& errores) {
  const std::vector<std::string> args = SinInterruptorDebug(todos);
  // consola lives on this stack, so the dialogs are unset before returning to avoid a dangling
  // pointer.
  TDialogosConsola consola;
  FijarDialogos(&consola);
  // Stays 2 for an empty or unknown command.
  int r = 2;
  const std::string c = args.empty() ? "" : args[0];
  if (c == "--version") {
    salida << "fidentes " << VersionDelPrograma() << "\n";
    r = 0;
  } else if (EsAyuda(c)) {
    salida << Uso();
    r = 0;
  } else if ((c == "listar" || c == "generar" || c == "paquete" || c == "verificar" ||
              c == "firma" || c == "sellar" || c == "auditar" || c == "vigilar") &&
             args.size() > 1 &&
             EsAyuda(args[1])) {
    salida << UsoDe(c);
    r = 0;
  } else if (c == "actualizar" && args.size() > 1 && EsAyuda(args[1])) {
    salida << "Uso:\n" << kUsoActualizar;
    r = 0;
  } else if (c == "estaciones" && args.size() > 1 && EsAyuda(args[1])) {
    salida << "Uso:\n" << kUsoEstaciones;
    r = 0;
  } else if (c == "comprobar" && args.size() > 1 && EsAyuda(args[1])) {
    salida << "Uso:\n" << kUsoComprobar;
    r = 0;
  } else if (c == "estaciones" || c == "actualizar" || c == "listar" || c == "generar" ||
             c == "paquete" || c == "verificar" || c == "comprobar" || c == "firma" ||
             c == "sellar" || c == "auditar" || c == "vigilar") {
    // What no command caught ends the run with its text, as the window's error box shows it.
    try {
      if (c == "estaciones")
        r = EstacionesDesdeLineaDeComandos(args, salida, errores);
      else if (c == "actualizar")
        r = ActualizarDesdeLineaDeComandos(args, salida, errores);
      else if (c == "listar")
        r = Listar(args, salida, errores);
      else if (c == "generar")
        r = Generar(args, salida, errores);
      else if (c == "paquete")
        r = Paquete(args, salida, errores);
      else if (c == "auditar")
        r = fid::app::AuditarDesdeLineaDeComandos(args, salida, errores);
      else if (c == "vigilar")
        r = fid::app::VigilarDesdeLineaDeComandos(args, salida, errores);
      else if (c == "comprobar")
        r = Comprobar(args, salida, errores);
      else if (c == "firma")
        r = fid::app::FirmaDesdeLineaDeComandos(args, salida, errores);
      else if (c == "sellar")
        r = fid::app::SellarDesdeLineaDeComandos(args, salida, errores);
      else
        r = Verificar(args, salida, errores);
    } catch (const std::exception& e) {
      // The exception's class name prefixes its text. The output is flushed first so this message
      // follows what was already printed.
      const std::string texto = NombreDeClase(e) + ": " + e.what();
      EscribirLog("Error no controlado -> " + texto, 0, true, false);
      salida.flush();
      errores << texto << "\n";
      r = 1;
    }
  } else {
    // With no words at all, only the usage is printed, still with status 2.
    if (!c.empty()) errores << "Comando desconocido: " << c << "\n\n";
    errores << Uso();
  }
  FijarDialogos(nullptr);
  return r;
}
