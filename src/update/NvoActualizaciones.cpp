/*
 * Keeps a program's files up to date from a web catalog: it fetches the catalog's JSON, decides
 * for each entry whether the copy on disk, or the one a database register remembers, is behind,
 * then downloads, installs and records it. InstalarActualizaciones calls ObtenerActualizaciones,
 * which goes through ConsultarCatalogo and ExtraerArchivosDeJSON and keeps the entries
 * NecesitaActualizar accepts; InstalarUno then copies each through ReemplazarArchivo or
 * InstalarArchivo7z and ends in RegistrarInstalacion. AsegurarCatalogo prepares the register once
 * per server and remembers it in gRegistrosListos until OlvidarCatalogo. An entry's failures go
 * into its Errores and the work goes on with the next entry.
 */
#include "update/NvoActualizaciones.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>

#include "common/ArchivoNuevo.h"
#include "common/NvoArchivos.h"
#include "common/NvoCarpetas.h"
#include "common/NvoIni.h"
#include "common/NvoTexto.h"
#include "common/NvoUtils.h"
#include "db/NvoDBUtils.h"
#include "db/NvoDefinicionesSQL.h"
#include "db/NvoRevisionObjetos.h"
#include "db/NvoServidorBD.h"
#include "diag/NvoDebugUtils.h"
#include "update/NvoInternetUtils.h"
#include "update/NvoRESTws.h"

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

const char kVersionesAnteriores[] = "Versiones_Anteriores/";
// The register table qualified by its database, so statements work whatever database the
// connection has selected.
const std::string kTablaRegistro = std::string(kBDRegistroArchivos) + ".archivos";

// Servers whose register is ready in this process.
std::set<std::string> gRegistrosListos;

std::unique_ptr<TEspera> EsperaEnPrincipal() {
  // A wait indicator only on the main thread; elsewhere the pointer is null. It lasts as long as
  // the caller holds it.
  return std::unique_ptr<TEspera>(EsHiloPrincipal() ? new TEspera : nullptr);
}

std::string ProgramaPorOmision(const std::string& programa) {
  return programa.empty() ? NombreDelProducto() : programa;
}

int VersionPorOmision(int version) {
  // -1 stands for this product's major version; a major version that is not a whole number gives
  // 0.
  if (version != -1) return version;
  long long v = 0;
  return TryStrToInt(VersionMayor(), v) ? static_cast<int>(v) : 0;
}

// A member read as text: missing or null is empty, a number or boolean its text form.
std::string Texto(const json& registro, const char* clave) {
  const auto it = registro.find(clave);
  if (it == registro.end() || it->is_null()) return "";
  if (it->is_string()) return it->get<std::string>();
  // A number or boolean comes back as its JSON text, so 3 reads as "3" and true as "true".
  return it->dump();
}

int Entero(const json& registro, const char* clave) {
  const auto it = registro.find(clave);
  if (it == registro.end() || it->is_null()) return 0;
  if (it->is_number()) return it->get<int>();
  long long v = 0;
  // A string counts when its trimmed text is a whole number, so " 12 " gives 12; anything else
  // gives 0.
  return it->is_string() && TryStrToInt(Trim(it->get<std::string>()), v) ? static_cast<int>(v) : 0;
}

TDateTime FechaDeModificacion(const std::string& ruta) {
  struct stat st {};
  // -1 when the file cannot be examined, the same mark used for an unknown date throughout.
  if (stat(ruta.c_str(), &st) != 0) return -1;
  std::tm t{};
  localtime_r(&st.st_mtime, &t);
  // Seconds are capped at 59 for a leap second, and nanoseconds become milliseconds: 123456789 ns
  // gives 123 ms.
  return EncodeDateTime(t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min,
                        std::min(t.tm_sec, 59), static_cast<int>(st.st_mtim.tv_nsec / 1000000));
}

// The last segment of a download address as a file name: nothing that names a folder.
bool NombreValido(const std::string& nombre) {
  // The name is joined to the temporary folder as it is, so ".", ".." or a backslash would not
  // name a file there.
  return !nombre.empty() && nombre != "." && nombre != ".." &&
         nombre.find('\\') == std::string::npos;
}

// Copies through a new file beside the target (fid::common::TArchivoNuevo), renamed over the
// target once whole and on the disk.
bool CopiarEnSuLugar(const std::string& nuevo, const std::string& destino, mode_t modo) {
  const int origen = ::open(nuevo.c_str(), O_RDONLY | O_CLOEXEC);
  if (origen < 0) return false;
  fid::common::TArchivoNuevo archivo;
  bool ok = archivo.CrearPara(destino);
  char buf[64 * 1024];
  // Reads to end of file; an interrupted read is retried, and any other read or write failure
  // stops with ok false and the target untouched.
  while (ok) {
    const ssize_t n = ::read(origen, buf, sizeof buf);
    if (n == 0) break;
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0 && archivo.Escribir(buf, static_cast<size_t>(n));
  }
  ::close(origen);
  // Permissions are set on the new file before it replaces the target, so the target never shows
  // the new content with other permissions.
  return ok && archivo.Permisos(modo) && archivo.Terminar(destino, fid::common::TReemplazo::kSi);
}

void Agregar(TArchivoActualizacion& a, const std::string& error) { AgregaLinea(error, a.Errores); }

std::string Entre(const std::string& s) { return "\"" + s + "\""; }

// A private folder under the temporary folder for one archive, removed afterwards.
class TCarpetaExtraccion {
 public:
  explicit TCarpetaExtraccion(const std::string& temporal) {
    // mkdtemp replaces the six X's with a unique suffix and creates the folder; on failure ruta_
    // stays empty, which callers check. `temporal` is expected to end in a separator.
    std::string plantilla = temporal + "7z_XXXXXX";
    if (mkdtemp(plantilla.data()) != nullptr) ruta_ = IncluyeSeparador(plantilla);
  }
  ~TCarpetaExtraccion() {
    // Removal errors go into error_code, so the destructor never throws.
    std::error_code ec;
    if (!ruta_.empty()) fs::remove_all(ruta_, ec);
  }
  const std::string& Ruta() const { return ruta_; }

 private:
  std::string ruta_;
};

// Installs the downloaded archive's files under the entry's folder; false on a failed copy.
bool InstalarArchivo7z(TArchivoActualizacion& a, const std::string& temporal,
                       const std::string& carpetaTemporal, bool acceso, bool& instalo) {
  TCarpetaExtraccion carpeta(carpetaTemporal);
  if (carpeta.Ruta().empty())
    throw std::runtime_error("No se pudo crear una carpeta en " + carpetaTemporal);
  std::vector<std::string> extraidos;
  DescomprimirArchivo(temporal, carpeta.Ruta(), extraidos);  // shows its own error box
  // An archive that extracted nothing leaves instalo false, which InstalarUno takes as nothing to
  // record.
  instalo = !extraidos.empty();
  for (const std::string& extraido : extraidos) {
    std::string sub = ExtraeCarpeta(extraido);
    // The extracted path below the extraction folder keeps the archive's folders:
    // "<carpeta>lib/x.so" is installed as "<Destino>/lib/x.so".
    sub = StartsText(carpeta.Ruta(), sub) ? sub.substr(carpeta.Ruta().size()) : "";
    if (!sub.empty()) sub = IncluyeSeparador(sub);
    const std::string destino = IncluyeSeparador(a.Destino) + sub + ExtraeNombre(extraido);
    if (!ReemplazarArchivo(extraido, destino)) {
      Agregar(a, "No se pudo copiar el archivo " + Entre(extraido) + " a " + Entre(destino));
      // Stops at the first failed copy; files not yet copied go away with the extraction folder.
      return false;
    }
    // Only the file the entry names gets the shortcut, and only when acceso is set.
    if (acceso && SameText(ExtraeNombre(destino), a.Archivo)) CrearAccesoDirecto(destino);
    ::unlink(extraido.c_str());
  }
  return true;
}

// Characters, not bytes: the register's columns count characters.
size_t Caracteres(const std::string& s) {
  // Counts every byte that is not a UTF-8 continuation byte: "canción" is 8 bytes and 7
  // characters.
  return static_cast<size_t>(
      std::count_if(s.begin(), s.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

std::string CondicionDelRegistro(const TArchivoActualizacion& a) {
  // Program, program version and file name pick out one row of the register.
  return " WHERE Programa = " + CadenaSQL(a.Programa) +
         " AND Version = " + std::to_string(a.Version) + " AND Archivo = " + CadenaSQL(a.Archivo);
}

// The installed version and date the register holds for a file that is not on disk.
void LeerDelRegistro(TZConnection* conexion, TArchivoActualizacion& a) {
  try {
    auto q = AbreQry(conexion, "SELECT ID, FechaActualizacion, VersionArchivo FROM " +
                                   kTablaRegistro + CondicionDelRegistro(a));
    if (q->IsEmpty()) return;
    TField& version = q->FieldByName("VersionArchivo");
    // A blank stored version leaves VersionLocal as NecesitaActualizar cleared it.
    if (!version.IsNull() && !Trim(version.AsString()).empty())
      a.VersionLocal = Trim(version.AsString());
    TField& fecha = q->FieldByName("FechaActualizacion");
    if (!fecha.IsNull()) a.FechaLocal = fecha.AsDateTime();
  } catch (const std::exception&) {
    // Recorded in its SQL error file; the file counts as not installed.
    a.VersionLocal.clear();
    a.FechaLocal = -1;
  }
}

// Records an installed file: its row is added, or brought up to date when there is one.
void RegistrarInstalacion(TZConnection* conexion, const TArchivoActualizacion& a) {
  // A longer value would be cut by the server (or refused), and the file never found again.
  const std::pair<const std::string*, size_t> limites[] = {
      {&a.Programa, 30}, {&a.Archivo, 30}, {&a.VersionArchivo, 20}};
  // The limits match the register's columns in DefinirRegistroDeArchivos: 30, 30 and 20; a longer
  // value throws before any statement runs.
  for (const auto& [valor, maximo] : limites)
    if (Caracteres(*valor) > maximo)
      throw std::length_error(Entre(*valor) + " tiene más de " + std::to_string(maximo) +
                              " caracteres");
  auto q = AbreQry(conexion,
                   "SELECT ID, Programa, Version, Archivo, VersionArchivo, FechaActualizacion "
                   "FROM " +
                       kTablaRegistro + CondicionDelRegistro(a));
  // Both paths store the catalog's file version and the current time as the installation date.
  const std::string valores = "VersionArchivo = " + CadenaSQL(a.VersionArchivo) +
                              ", FechaActualizacion = " + FechaHoraSQL(Ahora());
  // No row yet: one is inserted with the identifying columns; otherwise the first matching row is
  // updated by its ID.
  if (q->IsEmpty())
    EjecutaSQL(conexion, "INSERT INTO " + kTablaRegistro + " SET Programa = " +
                             CadenaSQL(a.Programa) + ", Version = " + std::to_string(a.Version) +
                             ", Archivo = " + CadenaSQL(a.Archivo) + ", " + valores);
  else
    EjecutaSQL(conexion, "UPDATE " + kTablaRegistro + " SET " + valores +
                             " WHERE ID = " + std::to_string(q->FieldByName("ID").AsLargeInt()));
}

// Downloads and installs one entry; false when it failed.
bool InstalarUno(const TServicioActualizaciones& servicio, TZConnection* conexion,
                 const TAntesDeInstalar& antes, TArchivoActualizacion& a) {
  // The catalog address is kept because a.Ubicacion is switched to the downloaded copy below.
  const std::string ubicacion = a.Ubicacion;
  std::string carpetaTemporal;
  std::string temporal;
  bool descargado = false;
  bool ok = true;
  bool instalo = true;  // false: an archive that gave no file
  try {
    carpetaTemporal = CarpetaTemporal();
    temporal = carpetaTemporal + UltimoSegmento(ubicacion);
    const bool acceso = UpperCase(Trim(a.Extra)) == "%CREAR_SHORTCUT%";
    std::string error;
    // The download is saved under the address's last segment, so that segment must be a plain file
    // name before anything is fetched.
    if (!NombreValido(UltimoSegmento(ubicacion)))
      error = "La dirección no termina en un nombre de archivo";
    else
      descargado =
          DescargarArchivo(ubicacion, temporal, error, EsHiloPrincipal(), {}, servicio.http);
    if (!descargado) {
      Agregar(a, "No se pudo descargar el archivo " + Entre(ubicacion) + " en " + Entre(temporal) +
                     " (" + error + ")");
      return false;
    }
    // From here the entry points at the local copy, which is what the hook and the error texts
    // see.
    a.Ubicacion = temporal;
    bool manejado = false;
    // A hook that installs the file itself sets manejado and the built-in copy is skipped; the
    // entry is still recorded when ok.
    if (antes) antes(a, manejado);
    if (!manejado) {
      // Any extension but .7z, in any case, is copied as a single file into Destino.
      if (UpperCase(ExtraeExtension(temporal)) != ".7Z") {
        const std::string destino = IncluyeSeparador(a.Destino) + ExtraeNombre(temporal);
        if (!ReemplazarArchivo(temporal, destino)) {
          Agregar(a, "No se pudo copiar el archivo a " + Entre(destino));
          ok = false;
        } else if (acceso) {
          CrearAccesoDirecto(destino);
        }
      } else {
        ok = InstalarArchivo7z(a, temporal, carpetaTemporal, acceso, instalo);
      }
    }
  } catch (const std::exception& e) {
    ok = false;
    Agregar(a, "Ocurrio un error al procesar el archivo " + Entre(a.Ubicacion) + ". (" +
                   NombreDeClase(e) + ": " + e.what() + ")");
  }
  // The temporary copy is removed once downloaded, whether installing worked or not.
  if (descargado) ::unlink(temporal.c_str());
  // An archive that could not be extracted installed nothing: recording it would hide the file
  // from every later check.
  if (ok && instalo && conexion != nullptr) {
    try {
      RegistrarInstalacion(conexion, a);
    } catch (const std::exception& e) {
      // A failed record is reported on the entry, but the result stays true: the file itself was
      // installed.
      Agregar(a, "No se pudo registrar el archivo " + Entre(a.Archivo) + " en " + kTablaRegistro +
                     " (" + NombreDeClase(e) + ": " + e.what() + ")");
    }
  }
  return ok;
}

}  // namespace

TServicioActualizaciones LeerServicioActualizaciones() {
  // Read from the program's ini file, section ACTUALIZACIONES; an empty URL turns the catalog off.
  TIniFile ini(RutaIniDelPrograma());
  TServicioActualizaciones s;
  s.url = Trim(ini.ReadString("ACTUALIZACIONES", "URL", ""));
  s.http.archivoCA = Trim(ini.ReadString("ACTUALIZACIONES", "ArchivoCA", ""));
  s.contrasenaRegistro = ini.ReadString("ACTUALIZACIONES", "Contrasena", "31ago64");
  return s;
}

std::string RutaCatalogo(const std::string& programa, int version, const std::string& archivo) {
  // The relative path of the service call; the three values are put in as they are.
  return "api/actualizaciones/actualizaciones.php?programa=" + programa +
         "&version=" + std::to_string(version) + "&archivo=" + archivo;
}

void ConsultarCatalogo(const TServicioActualizaciones& servicio, const std::string& programa,
                       int version, const std::string& archivo, TArchivosActualizacion& salida) {
  auto espera = EsperaEnPrincipal();
  salida.clear();
  // No address configured: the list stays empty and nothing is asked of the network.
  if (Trim(servicio.url).empty()) return;
  std::string error, respuesta;
  nvoWSGet(servicio.url,
           RutaCatalogo(ProgramaPorOmision(programa), VersionPorOmision(version), archivo), error,
           respuesta, servicio.http);
  // Only the response is looked at; one that does not parse as a list of records leaves an empty
  // list.
  if (!ExtraerArchivosDeJSON(respuesta, salida)) salida.clear();
}

TDateTime FechaDeCatalogo(const std::string& texto) {
  // Takes the digits at positions 0–3, 5–6 and 8–9, as in "yyyy-mm-dd" with anything after;
  // separators are not checked. A day the month lacks, such as the 30th of February through
  // DiasDelMes, gives -1.
  if (texto.size() < 10) return -1;
  const std::string a = texto.substr(0, 4), m = texto.substr(5, 2), d = texto.substr(8, 2);
  if (!SoloDigitos(a) || !SoloDigitos(m) || !SoloDigitos(d)) return -1;
  const int anio = std::stoi(a), mes = std::stoi(m), dia = std::stoi(d);
  if (anio < 1 || mes < 1 || mes > 12 || dia < 1 || dia > DiasDelMes(anio, mes)) return -1;
  return EncodeDate(anio, mes, dia);
}

bool ExtraerArchivosDeJSON(const std::string& texto, TArchivosActualizacion& salida) {
  salida.clear();
  // Parsed without exceptions and with comments allowed; text that is not a JSON object, or has no
  // "records" array, counts as an empty catalog and returns true.
  const json raiz = json::parse(texto, nullptr, false, true);
  if (raiz.is_discarded() || !raiz.is_object()) return true;
  const auto registros = raiz.find("records");
  if (registros == raiz.end() || !registros->is_array()) return true;
  try {
    for (const json& r : *registros) {
      // A record that is not an object spoils the whole answer: the error is logged and false
      // returned, with salida holding the records read before it.
      if (!r.is_object())
        throw json::type_error::create(302, "un registro no es un objeto: " + r.dump(), &r);
      TArchivoActualizacion a;
      a.Programa = Texto(r, "programa");
      a.Version = Entero(r, "version");
      a.Archivo = Texto(r, "archivo");
      a.VersionArchivo = Texto(r, "versionarchivo");
      a.Ubicacion = Texto(r, "ubicacion");
      a.Destino = Texto(r, "destino");
      a.Extra = Texto(r, "extra");
      a.FechaActualizacion = FechaDeCatalogo(Texto(r, "fechaactualizacion"));
      salida.push_back(std::move(a));
    }
  } catch (const std::exception& e) {
    EscribirLog("nvoActualizaciones.ExtraerArchivosDeJSON: " + NombreDeClase(e) + ": " + e.what(),
                -1, true, true);
    return false;
  }
  return true;
}

static void DefinirRegistroDeArchivos(TDBObjectDefinition& d) {
  // These column widths bound the values RegistrarInstalacion accepts.
  IniciarTabla(d, "archivos", ceID | ceLlavePrimaria | ceTS, false);
  for (const char* l : {
           "`Programa`           varchar(30) default NULL,  ",
           "`Version`            smallint(6) default NULL,       ",
           "`Archivo`            varchar(30) default NULL,  ",
           "`VersionArchivo`     varchar(20) default NULL,  ",
           "`FechaActualizacion` datetime default NULL,      ",
       })
    d.Add(l);
  TerminarTabla(d);
}

bool AsegurarCatalogo(TZConnection* conexion, const std::string& contrasena) {
  if (conexion == nullptr) return false;
  const std::string servidor = DireccionDe(conexion);
  // A server already made ready in this process is not asked again.
  if (gRegistrosListos.count(servidor) != 0) return true;
  try {
    std::string errores;
    if (!BaseDeDatosExiste(conexion, kBDRegistroArchivos) &&
        !CrearBaseDeDatos(conexion, kBDRegistroArchivos, errores, "utf8_general_ci"))
      throw EDatabaseError(errores);
    TDBObjectDefinition d;
    DefinirRegistroDeArchivos(d);
    RevisarObjeto(servidor, kBDRegistroArchivos, UsuarioBD(), contrasena, d, true, true);
  } catch (const std::exception& e) {
    EscribirLog("nvoActualizaciones.AsegurarCatalogo: " + NombreDeClase(e) + ": " + e.what(), -1,
                true, false);
    // A failure is logged and the server stays out of gRegistrosListos, so the next call tries
    // again.
    return false;
  }
  gRegistrosListos.insert(servidor);
  return true;
}

// Every server's register is checked again on its next use.
void OlvidarCatalogo() { gRegistrosListos.clear(); }

bool NecesitaActualizar(TArchivoActualizacion& a, const TValoresTokens& tokens) {
  // With no service or connection only the file on disk is consulted.
  return NecesitaActualizar({}, nullptr, a, tokens);
}

bool NecesitaActualizar(const TServicioActualizaciones& servicio, TZConnection* conexion,
                        TArchivoActualizacion& a, const TValoresTokens& tokens) {
  AsegurarCatalogo(conexion, servicio.contrasenaRegistro);
  a.VersionLocal.clear();
  a.FechaLocal = -1;
  std::string carpeta = CarpetaDelPrograma();
  // The program folder loses its trailing '/', so "%EXE_DIR%/lib" gets no doubled separator; a
  // lone "/" is kept.
  if (carpeta.size() > 1 && carpeta.back() == '/') carpeta.pop_back();
  std::string destino = ReplaceAll(a.Destino, "%EXE_DIR%", carpeta);
  for (const TValorToken& t : tokens)
    if (!t.Token.empty()) destino = ReplaceAll(destino, t.Token, t.Valor);
  if (destino.empty()) destino = CarpetaDelPrograma();
  // The resolved folder is written back into the entry, which InstalarUno then uses as the
  // destination.
  a.Destino = destino;
  const std::string instalado = IncluyeSeparador(destino) + a.Archivo;
  // The file on disk wins; the register is read only when the file is missing and a connection is
  // given.
  if (ExisteArchivo(instalado)) {
    a.VersionLocal = VersionDeArchivo(instalado);
    a.FechaLocal = FechaDeModificacion(instalado);
  } else if (conexion != nullptr) {
    LeerDelRegistro(conexion, a);
  }
  // A catalog version decides by version comparison; otherwise by dates. An unknown local date
  // (-1) is older than any catalog date, while an unreadable catalog date (-1) never calls for an
  // update.
  if (!Trim(a.VersionArchivo).empty())
    return ComparaVersiones(a.VersionLocal, a.VersionArchivo, 0) < 0;
  return !(a.FechaLocal >= a.FechaActualizacion);
}

void ObtenerActualizaciones(const TServicioActualizaciones& servicio, const std::string& programa,
                            int version, TArchivosActualizacion& salida,
                            const TValoresTokens& tokens) {
  ObtenerActualizaciones(servicio, nullptr, programa, version, salida, tokens);
}

void ObtenerActualizaciones(const TServicioActualizaciones& servicio, TZConnection* conexion,
                            const std::string& programa, int version,
                            TArchivosActualizacion& salida, const TValoresTokens& tokens) {
  auto espera = EsperaEnPrincipal();
  salida.clear();
  AsegurarCatalogo(conexion, servicio.contrasenaRegistro);
  TArchivosActualizacion catalogo;
  ConsultarCatalogo(servicio, ProgramaPorOmision(programa), VersionPorOmision(version), "",
                    catalogo);
  for (TArchivoActualizacion& a : catalogo) {
    // An installed program's own files come through the package manager.
    if (NecesitaActualizar(servicio, conexion, a, tokens) &&
        !EnCarpetaDelPaquete(IncluyeSeparador(a.Destino) + a.Archivo))
      salida.push_back(a);
  }
}

void InstalarActualizaciones(const TServicioActualizaciones& servicio,
                             const TAntesDeInstalar& antesDeInstalar, const std::string& programa,
                             int version, const TValoresTokens& tokens,
                             TArchivosActualizacion& salida) {
  InstalarActualizaciones(servicio, nullptr, antesDeInstalar, programa, version, tokens, salida);
}

void InstalarActualizaciones(const TServicioActualizaciones& servicio, TZConnection* conexion,
                             const TAntesDeInstalar& antesDeInstalar, const std::string& programa,
                             int version, const TValoresTokens& tokens,
                             TArchivosActualizacion& salida) {
  auto espera = EsperaEnPrincipal();
  AsegurarCatalogo(conexion, servicio.contrasenaRegistro);
  salida.clear();
  TArchivosActualizacion pendientes;
  ObtenerActualizaciones(servicio, conexion, programa, version, pendientes, tokens);
  // Every pending entry is returned, installed or not; success shows only as an empty Errores.
  for (TArchivoActualizacion& a : pendientes) {
    InstalarUno(servicio, conexion, antesDeInstalar, a);
    salida.push_back(a);
  }
}

std::string NombreVersionAnterior(const std::string& destino) {
  const std::string version = VersionDeArchivo(destino);
  // A file at version 1.2.3 is kept as its name without extension plus "_1_2_3", its extension and
  // ".old"; one with no version just gets ".old" after its name.
  const std::string nombre = version.empty() ? ExtraeNombre(destino) + ".old"
                                             : NombreSinExtension(destino) + "_" +
                                                   ReplaceAll(version, ".", "_") +
                                                   ExtraeExtension(destino) + ".old";
  return ExtraeCarpeta(destino) + kVersionesAnteriores + nombre;
}

bool ReemplazarArchivo(const std::string& nuevo, const std::string& destino) {
  // Refuses a path with no file name, anything inside the package's folder, and a folder that
  // cannot be created.
  if (ExtraeNombre(destino).empty() || EnCarpetaDelPaquete(destino) ||
      !CrearCarpetas(ExtraeCarpeta(destino)))
    return false;
  struct stat actual {};
  // lstat, so a link counts as existing even when it points nowhere; a directory is never
  // replaced.
  const bool existe = lstat(destino.c_str(), &actual) == 0;
  if (existe && S_ISDIR(actual.st_mode)) return false;
  // The permissions of the file being replaced (through a link, the file it names), else the
  // new file's; never set-id bits.
  struct stat origen {};
  if (stat(nuevo.c_str(), &origen) != 0) return false;
  struct stat anterior {};
  // stat follows a link; when it fails, as for a dangling link, the new file's mode is used.
  const mode_t modo =
      (existe && stat(destino.c_str(), &anterior) == 0 ? anterior.st_mode : origen.st_mode) & 0777;
  std::string guardado;
  if (existe) {
    guardado = NombreVersionAnterior(destino);
    if (!CrearCarpetas(ExtraeCarpeta(guardado))) return false;
    ::unlink(guardado.c_str());
    // Renaming keeps a running program's file alive under the kept name.
    if (::rename(destino.c_str(), guardado.c_str()) != 0) return false;
  }
  if (CopiarEnSuLugar(nuevo, destino, modo)) return true;
  // When the copy fails the kept file is renamed back, so the target is left as it was.
  if (existe) ::rename(guardado.c_str(), destino.c_str());
  return false;
}

// An empty name with version -1, which ProgramaPorOmision and VersionPorOmision turn into this
// product and its major version, and "norvo" at version 0.
TProgramasVersiones ProgramasDelPrograma() { return {{"", -1, {}}, {"norvo", 0, {}}}; }

std::string InstalarProgramas(const TServicioActualizaciones& servicio,
                              const TProgramasVersiones& programas, const TValoresTokens& tokens,
                              TArchivosActualizacion* intentados, TZConnection* conexion) {
  std::string errores;
  // Programs are installed in turn; every entry's errors are joined with CRLF, and each attempted
  // entry, failed or not, is appended to intentados when it is given.
  for (const TProgramaVersion& p : programas) {
    TArchivosActualizacion hechos;
    InstalarActualizaciones(servicio, conexion, p.AntesDeInstalar, p.Programa, p.Version, tokens,
                            hechos);
    for (const TArchivoActualizacion& a : hechos) {
      if (!a.Errores.empty()) errores += (errores.empty() ? "" : "\r\n") + a.Errores;
      if (intentados != nullptr) intentados->push_back(a);
    }
  }
  return errores;
}

void MostrarErroresDeActualizacion(const std::string& errores) {
  MuestraErrores(errores, "", "Ver errores...", false, "Se produjeron los siguientes errores:");
}

std::vector<TFilaActualizacion> FilasDeActualizaciones(const TArchivosActualizacion& pendientes) {
  std::vector<TFilaActualizacion> filas;
  for (const TArchivoActualizacion& a : pendientes) {
    // Only the part after the last '/' or '\' is shown.
    const size_t p = a.Archivo.find_last_of("/\\");
    filas.push_back({p == std::string::npos ? a.Archivo : a.Archivo.substr(p + 1), a.VersionArchivo,
                     a.FechaActualizacion, a.VersionLocal, a.FechaLocal});
  }
  // Case-insensitive through UpperCase; stable, so equal names keep the catalog's order.
  std::stable_sort(filas.begin(), filas.end(), [](const auto& x, const auto& y) {
    return UpperCase(x.Archivo) < UpperCase(y.Archivo);
  });
  return filas;
}

std::string FechaSinHora(TDateTime fecha) {
  // -1 marks an unknown date and shows as empty.
  return fecha == -1 ? "" : FormatDateTime("dd/mm/yyyy", fecha);
}
