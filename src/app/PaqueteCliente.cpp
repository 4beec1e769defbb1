/*
 * Builds a client package: a folder, optionally also zipped, holding the proofs cut for one client
 * key across several stations, one merged and possibly signed certificate, the public key, and a
 * static web page fed by datos.js. `GenerarPaquete` loads the signer, creates a hidden locked work
 * folder through `TPaqueteEnCurso`, and runs `GenerarFidentes` for each station into
 * fidentes/<station>. Meanwhile `TPicosEnParalelo` computes the waveform of each written proof on
 * a worker thread. The rows are then merged in air order, the certificate, firma.pub, datos.js and
 * page files are written, and the work folder is renamed to its final name. Every early return
 * leaves the hidden folder to the destructor of `TPaqueteEnCurso`, which removes it unless it was
 * placed.
 */
#include "app/PaqueteCliente.h"

#include <archive.h>
#include <archive_entry.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>

#include "app/ConstanciaCsv.h"
#include "app/FidentesConstancia.h"
#include "app/FirmaDeConstancia.h"
#include "audio/FormaDeOnda.h"
#include "common/AlSalir.h"
#include "common/ArchivoNuevo.h"
#include "common/EsperaDeTrabajo.h"
#include "common/NvoArchivos.h"
#include "common/NvoDialogos.h"
#include "common/NvoProgreso.h"
#include "common/NvoTexto.h"
#include "common/NvoTrabajador.h"
#include "common/NvoUtils.h"
#include "firma/Claves.h"

namespace fid::app {

namespace {

namespace fs = std::filesystem;

// Hidden work folders start with this prefix, and `QuitarAbandonados` recognises them by it.
constexpr char kPrefijoEnCurso[] = ".paquete-";
// Each proof's waveform is reduced to this many bytes, one peak per column.
constexpr int kColumnasDePicos = 400;
// The page's own files, copied into every package as they are.
constexpr const char* kArchivosDeLaPagina[] = {"index.html", "fidentes.js", "fidentes.css"};

// Date part only, used both in package names and in the page data.
std::string Dia(TDateTime d) { return FormatDateTime("yyyy-mm-dd", d); }

// A name as a file name holds it: no folder separators, no control characters, not hidden.
std::string ComoNombre(const std::string& s) {
  std::string r;
  for (char c : s) r += (c == '/' || static_cast<unsigned char>(c) < 0x20) ? '-' : c;
  if (r.empty() || r[0] == '.') r.insert(r.begin(), '_');
  return r;
}

// The process's umask, read without changing it (umask(2) would, for every thread at once).
mode_t Mascara() {
  QFile f("/proc/self/status");
  if (f.open(QIODevice::ReadOnly))
    for (QByteArray linea; !(linea = f.readLine()).isEmpty();)
      if (linea.startsWith("Umask:"))
        return static_cast<mode_t>(linea.mid(6).trimmed().toUInt(nullptr, 8));
  return 022;
}

// The package being built, under a hidden name in the output folder. Its folder is locked
// while this run lives (flock on the folder itself, released by the kernel however the run
// ends), so that the next run removes what a killed one left, and only that.
class TPaqueteEnCurso {
 public:
  // Closing `fd_` releases the flock; the folder is deleted only when `Colocar` never succeeded.
  ~TPaqueteEnCurso() {
    if (!ruta_.empty() && !colocado_) {
      std::error_code ec;
      fs::remove_all(ruta_, ec);
    }
    if (fd_ >= 0) ::close(fd_);
  }

  bool Crear(const std::string& salida, std::string& error) {
    // Cleanup runs before this run's own folder exists, so it cannot remove itself.
    QuitarAbandonados(salida);
    std::string plantilla = IncluyeSeparador(salida) + kPrefijoEnCurso + "XXXXXX";
    // mkdtemp overwrites the six X characters in place inside the string's buffer.
    if (::mkdtemp(plantilla.data()) == nullptr) {
      error = "No se pudo crear el paquete en " + salida + MotivoDelSistema(errno) + ".";
      return false;
    }
    ruta_ = plantilla;
    // O_NOFOLLOW refuses a link put in place of the new folder.
    fd_ = ::open(ruta_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // mkdtemp makes it the owner's alone; the package is shared as any folder the user makes.
    const mode_t mascara = Mascara();
    // The exclusive lock lasts as long as `fd_` stays open. With umask 022 the folder becomes
    // 0755. On failure `ruta_` is already set, so the destructor removes the folder.
    if (fd_ < 0 || ::flock(fd_, LOCK_EX | LOCK_NB) != 0 || ::fchmod(fd_, 0777 & ~mascara) != 0) {
      error = "No se pudo crear el paquete en " + salida + MotivoDelSistema(errno) + ".";
      return false;
    }
    return true;
  }

  const std::string& Ruta() const { return ruta_; }

  // Gives the package its name: `base`, else base_2, base_3, ..., one that neither a folder
  // nor (with `zip`) a .zip of the output folder has. The name is taken by an empty folder
  // first, which the rename then replaces in one step: no half package stands under it.
  bool Colocar(const std::string& salida, const std::string& base, bool zip, std::string& final,
               std::string& error) {
    const std::string dir = IncluyeSeparador(salida);
    // Tries base, base_2 … base_999; past that the function gives up.
    for (int n = 1; n < 1000; ++n) {
      const std::string nombre = n == 1 ? base : base + "_" + std::to_string(n);
      struct stat st {};
      // With `zip`, a name whose .zip already exists is skipped so the later archive cannot
      // collide.
      if (zip && ::lstat((dir + nombre + ".zip").c_str(), &st) == 0) continue;
      // mkdir reserves the name. EEXIST means anything already holds it, so the next suffix is
      // tried.
      if (::mkdir((dir + nombre).c_str(), 0755) != 0) {
        if (errno == EEXIST) continue;
        error = "No se pudo crear la carpeta " + dir + nombre + MotivoDelSistema(errno) + ".";
        return false;
      }
      // Renaming a directory onto an empty directory replaces it in one step. If the rename fails,
      // the reservation is removed again.
      if (::rename(ruta_.c_str(), (dir + nombre).c_str()) != 0) {
        const int e = errno;
        ::rmdir((dir + nombre).c_str());
        error = "No se pudo dar su nombre al paquete " + dir + nombre + MotivoDelSistema(e) + ".";
        return false;
      }
      colocado_ = true;
      final = dir + nombre;
      // fsync on the output folder makes the new name durable.
      SincronizarCarpeta(salida);
      return true;
    }
    error = "Ya hay demasiados paquetes llamados " + dir + base + ".";
    return false;
  }

 private:
  static void SincronizarCarpeta(const std::string& carpeta) {
    const int fd = ::open(carpeta.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
  }

  // Hidden packages nobody holds: runs killed before they could name theirs.
  static void QuitarAbandonados(const std::string& salida) {
    // An unreadable output folder means nothing is removed.
    DIR* d = ::opendir(salida.c_str());
    if (d == nullptr) return;
    std::vector<std::string> abandonados;
    while (dirent* e = ::readdir(d)) {
      const std::string nombre = e->d_name;
      if (nombre.rfind(kPrefijoEnCurso, 0) != 0) continue;
      const int fd =
          ::openat(::dirfd(d), nombre.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (fd < 0) continue;
      // Only a folder whose lock can be taken is abandoned, since a live run holds its own lock;
      // the lock is dropped again by close before the removal.
      if (::flock(fd, LOCK_EX | LOCK_NB) == 0) abandonados.push_back(nombre);
      ::close(fd);
    }
    ::closedir(d);
    for (const auto& nombre : abandonados) {
      std::error_code ec;
      fs::remove_all(fs::path(salida) / nombre, ec);
    }
  }

  std::string ruta_;
  int fd_ = -1;
  bool colocado_ = false;
};

// The waveforms of the proofs, computed on the other core while the batch cuts the next ones:
// the page never decodes audio, and the package costs little more than the batch.
class TPicosEnParalelo {
 public:
  // The second callback notifies the condition variable, so a worker blocked in `Trabajar` wakes
  // up and rechecks `detener`.
  TPicosEnParalelo()
      : trabajador_([this](const std::atomic<bool>& detener) { Trabajar(detener); },
                    [this] { cv_.notify_all(); }) {}
  // Ends the worker on every exit path, including the early returns of `GenerarPaquete` that never
  // call `Terminar`.
  ~TPicosEnParalelo() { trabajador_.Terminar(); }

  // Producer side, called for each proof written; the proof is decoded later, on the worker.
  void Agregar(const std::string& ruta) {
    {
      std::lock_guard<std::mutex> l(m_);
      pendientes_.push_back(ruta);
    }
    cv_.notify_all();
  }

  // Once every proof was given: waits for the last waveform, letting the windows turn. False
  // when "Cancelar" was pressed meanwhile.
  bool Terminar() {
    {
      std::lock_guard<std::mutex> l(m_);
      cerrado_ = true;
    }
    cv_.notify_all();
    const bool cancelado = espera_.Esperar([this] { trabajador_.Detener(); });
    trabajador_.Terminar();
    return !cancelado;
  }

  // Read once the worker ended.
  const std::map<std::string, std::string>& Picos() const { return picos_; }

 private:
  // `TAlSalir` signals `espera_` on every exit, normal or stopped. The worker leaves on a stop
  // request even with work queued, or when closed with nothing left to do.
  void Trabajar(const std::atomic<bool>& detener) {
    fid::common::TAlSalir avisar([this] { espera_.Terminado(); });
    for (;;) {
      std::string ruta;
      {
        std::unique_lock<std::mutex> l(m_);
        cv_.wait(l, [&] { return detener || cerrado_ || !pendientes_.empty(); });
        if (detener || pendientes_.empty()) return;
        ruta = std::move(pendientes_.front());
        pendientes_.pop_front();
      }
      // Decoded outside the lock, so `Agregar` is never blocked by a slow proof; a proof that
      // cannot be read gives an empty string.
      std::string picos = PicosDeFidente(ruta, kColumnasDePicos);
      std::lock_guard<std::mutex> l(m_);
      picos_[ruta] = std::move(picos);
    }
  }

  std::mutex m_;
  std::condition_variable cv_;
  std::deque<std::string> pendientes_;
  bool cerrado_ = false;
  std::map<std::string, std::string> picos_;
  fid::common::TEsperaDeTrabajo espera_;
  TTrabajador trabajador_;  // last: joined before what it writes to
};

// What the page shows of a row besides the certificate's cells.
struct TFilaDelPaquete {
  TFilaConstancia fila;
  // All in seconds of the proof: its length, then where the aired spot begins and ends inside it.
  double largo = 0, inicio = 0, fin = 0;
  std::string picos;
};

QJsonObject JsonDeFila(const TConstancia& c, const TFilaDelPaquete& f) {
  const TFilaConstancia& x = f.fila;
  QJsonObject o;
  auto texto = [](const std::string& s) { return QString::fromStdString(s); };
  o["estacion"] = texto(x.estacion);
  o["fecha"] = texto(FormatDateTime(kFormatoFecha, x.fecha));
  o["orden"] = texto(FormatDateTime("yyyy-mm-dd'T'hh:nn:ss", x.fecha));
  o["clave"] = texto(x.clave);
  o["descripcion"] = texto(x.descripcion);
  o["titulo"] = texto(x.titulo);
  o["duracion"] = texto(DuracionAire(x));
  o["resultado"] = texto(x.resultado);
  o["comprobacion"] = texto(x.comprobacion);
  o["desfase"] = texto(c.comprobada ? Desfase(x) : "");
  o["archivo"] = texto(Escrito(x) ? x.archivo : "");
  o["sha256"] = texto(x.sha256);
  auto ms = [](double s) { return std::round(s * 1000.0) / 1000.0; };
  o["largo"] = ms(f.largo);
  o["inicio"] = ms(f.inicio);
  o["fin"] = ms(f.fin);
  o["picos"] = QString::fromLatin1(QByteArray::fromStdString(f.picos).toBase64());
  return o;
}

// Produces a script that assigns one global object, which the page's files read. The signature and
// public key names are filled only when signed. "noVerificados" counts rows with a check text
// minus the verified ones: 10 checked with 7 verified gives 3.
std::string DatosDeLaPagina(const TConstancia& c, const std::vector<TFilaDelPaquete>& filas,
                            const std::vector<std::string>& estaciones, const TFirmaHecha& firma,
                            const std::string& csv, int verificados) {
  auto texto = [](const std::string& s) { return QString::fromStdString(s); };
  QJsonObject o;
  o["version"] = 1;
  o["clave"] = texto(c.clave);
  o["desde"] = texto(Dia(c.desde));
  o["hasta"] = texto(Dia(c.hasta));
  QJsonArray est;
  for (const auto& e : estaciones) est.append(texto(e));
  o["estaciones"] = est;
  o["generada"] = texto(FormatDateTime(kFormatoFecha, c.generada));
  o["constancia"] = texto(csv);
  const bool firmada = !firma.huella.empty();
  o["firma"] = texto(firmada ? csv + ".sig" : "");
  o["clavePublica"] = firmada ? "firma.pub" : "";
  o["huella"] = texto(firma.huella);
  o["sello"] = texto(firma.sello.valido
                         ? firma.sello.sello.hora + " UTC (" + firma.sello.sello.autoridad + ")"
                         : "");
  o["comprobada"] = c.comprobada;
  o["margen"] = c.margen;
  const TTotales t = Totales(c);
  int comprobadas = 0;
  for (const auto& f : c.filas) comprobadas += f.comprobacion.empty() ? 0 : 1;
  o["totales"] = QJsonObject{{"aire", static_cast<int>(c.filas.size())},
                             {"escritos", t.escritos},
                             {"verificados", verificados},
                             {"noVerificados", comprobadas - verificados}};
  QJsonArray a;
  for (const auto& f : filas) a.append(JsonDeFila(c, f));
  o["filas"] = a;
  return "window.FIDENTES_DATOS = " +
         QJsonDocument(o).toJson(QJsonDocument::Compact).toStdString() + ";\n";
}

// The package's folder into a zip beside it, its folder's name leading every entry. The audio
// is stored as it is (AAC does not shrink), the rest deflated.
bool EscribirZip(const std::string& carpeta, const std::string& ruta, std::string& error) {
  fid::common::TArchivoNuevo archivo;
  if (!archivo.CrearPara(ruta)) {
    error = "No se pudo escribir " + ruta + MotivoDelSistema(archivo.Error()) + ".";
    return false;
  }
  std::unique_ptr<archive, decltype(&archive_write_free)> a(archive_write_new(),
                                                            &archive_write_free);
  archive_write_set_format_zip(a.get());
  auto escribir = [](archive*, void* yo, const void* datos, size_t n) -> la_ssize_t {
    auto* f = static_cast<fid::common::TArchivoNuevo*>(yo);
    return f->Escribir(static_cast<const char*>(datos), n) ? static_cast<la_ssize_t>(n) : -1;
  };
  bool bien = archive_write_open(a.get(), &archivo, nullptr, escribir, nullptr) == ARCHIVE_OK;
  std::vector<fs::path> archivos;
  std::error_code ec;
  for (fs::recursive_directory_iterator i(carpeta, ec), fin; bien && !ec && i != fin;
       i.increment(ec))
    if (i->is_regular_file(ec)) archivos.push_back(i->path());
  if (ec) bien = false;
  std::sort(archivos.begin(), archivos.end());
  // Entry names are relative to the package's parent, so out/pkg/index.html is stored as
  // pkg/index.html.
  const fs::path raiz = fs::path(carpeta).parent_path();
  std::vector<char> buf(1 << 16);
  for (const auto& p : archivos) {
    if (!bien) break;
    QFile f(QString::fromStdString(p.string()));
    if (!f.open(QIODevice::ReadOnly)) {
      bien = false;
      break;
    }
    std::unique_ptr<archive_entry, decltype(&archive_entry_free)> e(archive_entry_new(),
                                                                    &archive_entry_free);
    archive_entry_set_pathname_utf8(e.get(), fs::relative(p, raiz).string().c_str());
    archive_entry_set_filetype(e.get(), AE_IFREG);
    archive_entry_set_perm(e.get(), 0644);
    archive_entry_set_size(e.get(), f.size());
    archive_entry_set_mtime(e.get(),
                            f.fileTime(QFileDevice::FileModificationTime).toSecsSinceEpoch(), 0);
    // Compression is chosen per entry and must be set before that entry's header.
    if (p.extension() == ".m4a")
      archive_write_zip_set_compression_store(a.get());
    else
      archive_write_zip_set_compression_deflate(a.get());
    bien = archive_write_header(a.get(), e.get()) == ARCHIVE_OK;
    for (qint64 n; bien && (n = f.read(buf.data(), static_cast<qint64>(buf.size()))) > 0;)
      bien = archive_write_data(a.get(), buf.data(), static_cast<size_t>(n)) == n;
    bien = bien && f.error() == QFileDevice::NoError;
  }
  // The libarchive message is taken before closing, which is attempted even after a failure.
  std::string motivo = archive_error_string(a.get()) ? archive_error_string(a.get()) : "";
  bien = archive_write_close(a.get()) == ARCHIVE_OK && bien;
  // Only a fully written, closed archive reaches `archivo.Terminar`.
  if (bien && archivo.Terminar(ruta)) return true;
  const int e = archivo.Error();
  // A system error is preferred over libarchive's message; with neither available, the message
  // names only the file.
  error = "No se pudo escribir " + ruta +
          (e != 0           ? MotivoDelSistema(e)
           : motivo.empty() ? ""
                            : " (" + motivo + ")") +
          ".";
  return false;
}

// The page's files from the program's resources into the package.
bool CopiarPagina(const std::string& carpeta, std::string& error) {
  for (const char* nombre : kArchivosDeLaPagina) {
    QFile f(QString(":/paquete/") + nombre);
    if (!f.open(QIODevice::ReadOnly)) {
      error = std::string("Falta la página del paquete en el programa (") + nombre + ").";
      return false;
    }
    const std::string ruta = IncluyeSeparador(carpeta) + nombre;
    if (const int e = fid::common::EscribirArchivoNuevo(ruta, f.readAll().toStdString()); e != 0) {
      error = "No se pudo escribir " + ruta + MotivoDelSistema(e) + ".";
      return false;
    }
  }
  return true;
}

}  // namespace

// Gives "<clave as file name>_<desde as yyyy-mm-dd>_<hasta as yyyy-mm-dd>", used both as the
// package folder name and, after "Constancia_", as the certificate name.
std::string NombreDePaquete(const std::string& clave, TDateTime desde, TDateTime hasta) {
  // Room for "Constancia_", "_2" and ".csv.sig" within a file name's 255 bytes; never a
  // character cut in two.
  std::string c = ComoNombre(clave);
  constexpr size_t kMaximo = 180;
  if (c.size() > kMaximo) {
    size_t n = kMaximo;
    while (n > 0 && (static_cast<unsigned char>(c[n]) & 0xC0) == 0x80) --n;
    c.resize(n);
  }
  return c + "_" + Dia(desde) + "_" + Dia(hasta);
}

// Sample i falls into column i*columnas/Count, which keeps the highest of |v|*255/32767 there,
// capped at 255. For example, with 800 samples and 400 columns, two samples share each column, and
// -16384 gives 127. With fewer samples than columns, some columns stay 0. Returns "" when the
// audio cannot be read or has no samples.
std::string PicosDeFidente(const std::string& ruta, int columnas) {
  TIntegerList lista;
  if (!fid::audio::LeerFormaDeOnda(ruta, lista, nullptr, 1) || lista.Count() == 0) return "";
  std::string r(static_cast<size_t>(columnas), '\0');
  for (int i = 0; i < lista.Count(); ++i) {
    const size_t col = static_cast<size_t>(static_cast<long long>(i) * columnas / lista.Count());
    const int v = std::min(255, std::abs(lista[i]) * 255 / 32767);
    r[col] = static_cast<char>(
        std::max(static_cast<unsigned char>(r[col]), static_cast<unsigned char>(v)));
  }
  return r;
}

// Errors come first, then the package summary, the clock line, at most 100 unverified rows, and
// finally the signature lines.
std::string TResultadoPaquete::Informe() const {
  std::string r;
  if (!errores.empty()) r = "Ocurrieron los siguientes errores:\n\n" + JoinLines(errores, "\n");
  if (!carpeta.empty()) {
    if (!r.empty()) r += "\n\n";
    auto cuenta = [](int n, const std::string& uno, const std::string& varios) {
      return std::to_string(n) + " " + (n == 1 ? uno : varios);
    };
    r += "Paquete para el cliente: " + carpeta + "\n" +
         cuenta(aire, "anuncio al aire", "anuncios al aire") + ", " +
         cuenta(generados, "fidente escrito", "fidentes escritos");
    if (!noVerificadas.empty())
      r += ", " + std::to_string(noVerificadas.size()) + " sin verificar";
    r += ".";
    if (!zip.empty()) r += "\nZIP: " + zip;
  }
  if (!lineaReloj.empty()) r += "\n" + lineaReloj;
  if (!noVerificadas.empty()) {
    r += "\n\nFilas no verificadas:";
    constexpr size_t kMaximoEnInforme = 100;
    for (size_t i = 0; i < noVerificadas.size() && i < kMaximoEnInforme; ++i) {
      const auto& f = noVerificadas[i];
      r += "\n  " + FormatDateTime("dd/mm/yyyy hh:nn:ss", f.fecha) + "  " + f.descripcion + ": " +
           f.comprobacion.estado;
    }
    if (noVerificadas.size() > kMaximoEnInforme)
      r += "\n  ... y " + std::to_string(noVerificadas.size() - kMaximoEnInforme) + " filas más.";
  }
  for (const auto& l : lineasFirma) r += "\n" + l;
  return r;
}

// 0 only when there are no errors, no failed check, and the package was placed under its final
// name.
int TResultadoPaquete::Salida() const {
  return errores.empty() && !comprobacionFallida && !carpeta.empty() ? 0 : 1;
}

TResultadoPaquete GenerarPaquete(const TPeticionPaquete& p) {
  TResultadoPaquete r;
  // A key of only spaces counts as missing.
  if (Trim(p.clave).empty()) {
    r.errores.push_back("Falta la clave del cliente.");
    return r;
  }
  // A key that is there but cannot sign stops the package before any cut.
  TFirmante firmante;
  // A key that is configured but cannot be loaded stops the run before any folder is made.
  if (std::string error; !CargarFirmante(firmante, error)) {
    r.errores.push_back(error);
    return r;
  }
  {
    std::error_code ec;
    // Success is judged by whether the folder exists afterwards. ENOTDIR stands in when no error
    // code was set, for example when the path is an existing file.
    fs::create_directories(p.salida, ec);
    if (!ExisteCarpeta(p.salida)) {
      r.errores.push_back("No se pudo crear la carpeta " + p.salida +
                          MotivoDelSistema(ec ? ec.value() : ENOTDIR) + ".");
      return r;
    }
  }
  // From here on, every return leaves the hidden folder to this object's destructor.
  TPaqueteEnCurso enCurso;
  if (std::string error; !enCurso.Crear(p.salida, error)) {
    r.errores.push_back(error);
    return r;
  }
  const std::string raiz = IncluyeSeparador(enCurso.Ruta());

  TConstancia cliente;
  cliente.cliente = true;
  cliente.clave = p.clave;
  cliente.desde = p.lote.desde;
  cliente.hasta = p.lote.hasta;
  // `segundos` is optional; without it the margin is 0.
  cliente.margen = p.lote.segundos ? p.lote.segundos() : 0;
  cliente.generada = Ahora();
  cliente.comprobada = p.lote.comprobar;
  cliente.relojCorregido = p.lote.comprobar && p.lote.corregirReloj;
  std::vector<TFilaDelPaquete> filas;
  std::vector<std::string> estaciones, lineasReloj;
  std::set<std::string> carpetasUsadas;
  // Declared after `enCurso`, so it is destroyed first: the worker ends before the work folder can
  // be removed.
  TPicosEnParalelo picos;
  for (const auto& e : p.estaciones) {
    std::vector<TFilaFidente> deLaEstacion;
    // A station that cannot be listed is reported and remembered, and the other stations still go
    // ahead.
    if (std::string error; !e.listar(deLaEstacion, error)) {
      r.errores.push_back(error.empty() ? "No se pudo listar la estación " + e.nombre + "."
                                        : error);
      r.estacionesConError.push_back(e.nombre);
      continue;
    }
    // Stations with no selected row get no folder and do not appear in `estaciones`.
    if (std::none_of(deLaEstacion.begin(), deLaEstacion.end(),
                     [](const TFilaFidente& f) { return f.seleccionado; }))
      continue;
    if (p.alEmpezarEstacion) p.alEmpezarEstacion(e.nombre);
    // Stations whose names give one folder name get a folder each.
    std::string carpeta = ComoNombre(e.nombre);
    for (int n = 2; carpetasUsadas.count(carpeta); ++n)
      carpeta = ComoNombre(e.nombre) + "_" + std::to_string(n);
    carpetasUsadas.insert(carpeta);
    // Each station runs on a copy of the batch settings. No per-station certificate is written;
    // its rows come back through `recogerConstancia` instead.
    TPeticionGeneracion g = p.lote;
    g.listaVacia = false;
    g.filas = std::move(deLaEstacion);
    g.nombreEstacion = e.nombre;
    g.rutaAuralog = e.rutaAuralog;
    g.constancia = false;
    g.omitirExistentes = false;
    const std::string destino = raiz + "fidentes/" + carpeta;
    std::string sinCarpeta;
    // The suggested folder is ignored and `destino` is always used; a creation failure is kept for
    // `motivoSinCarpeta`.
    g.elegirCarpeta = [&](const std::string&, std::string& elegida) {
      std::error_code ec;
      fs::create_directories(destino, ec);
      if (ec) sinCarpeta = "No se pudo crear la carpeta " + destino + MotivoDelSistema(ec.value());
      elegida = destino;
      return !ec;
    };
    g.motivoSinCarpeta = [&] { return sinCarpeta; };
    g.guardarCarpeta = [](const std::string&) {};
    TConstancia deLaEstacionConstancia;
    g.recogerConstancia = &deLaEstacionConstancia;
    // Each written proof is queued by its full path, which is also the key its waveform is stored
    // under.
    g.alEscribirFidente = [&picos](const std::string& ruta) { picos.Agregar(ruta); };
    const TResultadoGeneracion hecho = GenerarFidentes(g);
    // Cancelling drops the whole package; the destructor deletes what was cut so far.
    if (hecho.cancelado) {
      r.cancelado = true;
      r.errores = {"Se canceló el paquete para el cliente; no se escribió nada."};
      return r;
    }
    r.errores.insert(r.errores.end(), hecho.errores.begin(), hecho.errores.end());
    estaciones.push_back(e.nombre);
    r.comprobacionFallida = r.comprobacionFallida || hecho.ComprobacionFallida();
    if (!hecho.lineaReloj.empty()) lineasReloj.push_back(e.nombre + ": " + hecho.lineaReloj);
    // Rows that were checked but not verified are collected for the report.
    for (const auto& c : hecho.comprobadas)
      if (c.comprobacion.estado != kVerificado) r.noVerificadas.push_back(c);
    for (auto& f : deLaEstacionConstancia.filas) {
      TFilaDelPaquete d;
      f.estacion = e.nombre;
      // The advertiser reads why a row has no proof, not where the station keeps its files.
      f.resultado = ReplaceAll(f.resultado, raiz, "");
      if (!Trim(e.rutaAuralog).empty())
        f.resultado = ReplaceAll(f.resultado, IncluyeSeparador(e.rutaAuralog), "");
      // Made relative to the package root, which is how the page and the zip refer to it.
      if (!f.archivo.empty()) f.archivo = "fidentes/" + carpeta + "/" + f.archivo;
      // Where the aired spot is in its proof: after the margin, moved by what the air showed
      // and the cut did not follow.
      d.largo = std::max(0.0, f.duracionReal);
      // For example, a 5 s margin with offset 1.2 and correction 0.2 puts the start at 6.0.
      // `durAire` is a fraction of a day, so 30 s of air ends at 36.0, and a 20 s proof clamps
      // that to 20.
      d.inicio = deLaEstacionConstancia.margen + (f.comprobacion == kVerificado ? f.desfase - f.correccion : 0);
      d.fin = d.inicio + (f.tieneDuracion ? f.durAire * 86400.0 : 0);
      // An unknown length (0) leaves the start and end unclamped.
      if (d.largo > 0) {
        d.inicio = std::clamp(d.inicio, 0.0, d.largo);
        d.fin = std::clamp(d.fin, d.inicio, d.largo);
      }
      d.fila = std::move(f);
      filas.push_back(std::move(d));
    }
  }
  if (filas.empty()) {
    // "No ads" is reported only when no station failed, since failed stations have already added
    // their own errors.
    if (r.estacionesConError.empty()) {
      r.sinAnuncios = true;
      r.errores.push_back("No hay anuncios de la clave " + p.clave + " en ese periodo.");
    }
    return r;
  }
  // One client's air in the order it went out, whatever the station.
  std::stable_sort(filas.begin(), filas.end(),
                   [](const TFilaDelPaquete& a, const TFilaDelPaquete& b) {
                     return a.fila.fecha < b.fila.fecha;
                   });

  {
    // A cancellable progress window while the last waveforms finish; `TAlSalir` closes it on every
    // path.
    const int nivel =
        IniciarProgreso(1, "Preparando la página del paquete ...", 3, true, "Por favor espere ...");
    fid::common::TAlSalir terminar([nivel] { TerminarProgreso(nivel); });
    if (!picos.Terminar()) {
      r.cancelado = true;
      r.errores = {"Se canceló el paquete para el cliente; no se escribió nada."};
      return r;
    }
  }
  for (auto& f : filas) {
    // Looked up by the full path the worker stored, and used only for rows whose proof was
    // written.
    const auto i = picos.Picos().find(raiz + f.fila.archivo);
    if (Escrito(f.fila) && i != picos.Picos().end()) f.picos = i->second;
  }

  cliente.estacion = JoinLines(estaciones, ", ");
  cliente.lineaReloj = JoinLines(lineasReloj, " ");
  cliente.nombre = "Constancia_" + NombreDePaquete(p.clave, p.lote.desde, p.lote.hasta);
  for (const auto& f : filas) cliente.filas.push_back(f.fila);
  std::vector<std::string> archivos;
  std::string error;
  TFirmaHecha firma;
  // The merged certificate is written into the work folder and signed with `firmante`. The first
  // file it reports is the certificate that the page names.
  if (!EscribirConstancia(cliente, raiz, archivos, error, nullptr, &firmante, &firma)) {
    r.errores.push_back(error);
    return r;
  }
  r.lineasFirma = firma.Lineas();
  const TTotales t = Totales(cliente);
  r.aire = static_cast<int>(cliente.filas.size());
  r.generados = t.escritos;
  r.verificados = t.verificados;
  r.lineaReloj = cliente.lineaReloj;
  // Written only when signing, matching the "clavePublica" entry in the page data.
  if (firmante.Firma()) {
    if (const int e = fid::common::EscribirArchivoNuevo(
            raiz + "firma.pub", fid::firma::ClavePublicaPem(firmante.clave));
        e != 0) {
      r.errores.push_back("No se pudo escribir " + raiz + "firma.pub" + MotivoDelSistema(e) + ".");
      return r;
    }
  }
  const std::string datos = DatosDeLaPagina(cliente, filas, estaciones, firma,
                                            ExtraeNombre(archivos.front()), t.verificados);
  if (const int e = fid::common::EscribirArchivoNuevo(raiz + "datos.js", datos); e != 0) {
    r.errores.push_back("No se pudo escribir " + raiz + "datos.js" + MotivoDelSistema(e) + ".");
    return r;
  }
  if (!CopiarPagina(raiz, error)) {
    r.errores.push_back(error);
    return r;
  }
  const std::string base = NombreDePaquete(p.clave, p.lote.desde, p.lote.hasta);
  // If no final name can be taken, the work folder stays hidden and the destructor removes it.
  if (!enCurso.Colocar(p.salida, base, p.zip, r.carpeta, error)) {
    r.errores.push_back(error);
    return r;
  }
  // The report names the files where they are now.
  for (auto& e : r.errores) e = ReplaceAll(e, raiz, IncluyeSeparador(r.carpeta));
  // The archive is made from the placed folder. A zip failure is reported, which sets exit code 1,
  // but the folder remains.
  if (p.zip) {
    const std::string zip = r.carpeta + ".zip";
    if (EscribirZip(r.carpeta, zip, error))
      r.zip = zip;
    else
      r.errores.push_back(error);
  }
  return r;
}

}  // namespace fid::app
