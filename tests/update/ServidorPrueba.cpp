/*
 * Builds the fixtures the update tests run against: a Python HTTP or HTTPS server that serves a
 * temporary folder and logs each request, plus ports that refuse or never answer connections. It
 * also has helpers that wait on the event loop, count threads, and write 7z archives and
 * catalogues. TServidorPrueba owns the folder. Files and catalogues written under it through
 * Publicar and Catalogo are what the server serves, and Peticiones reads its request log back.
 */
#include "ServidorPrueba.h"

#include <archive.h>
#include <archive_entry.h>
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "common/NvoTexto.h"

namespace fs = std::filesystem;

namespace {

// Runs openssl from inside the folder with stderr merged into stdout, so a nonzero exit throws
// with openssl's own message. The arguments go into the shell unquoted, so they must carry their
// own quoting, as the -subj values do.
void Openssl(const std::string& args, const std::string& carpeta) {
  std::string salida;
  const int r = Ejecutar("cd " + Citar(carpeta) + " && openssl " + args + " 2>&1", &salida);
  if (r != 0) throw std::runtime_error("openssl " + args + ": " + salida);
}

// Makes two self-signed P-256 authorities valid for two days, and a server key whose request is
// signed by the first authority only. The second never signs anything, so trusting it must fail
// verification. ext.cnf is joined to c without adding a separator.
void CrearCertificados(const std::string& c) {
  const std::string ec = "-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
  Openssl("req -x509 " + ec + " -keyout ca.key -out ca.pem -days 2 -subj '/CN=Prueba CA'", c);
  Openssl("req -x509 " + ec + " -keyout otra.key -out otra.pem -days 2 -subj '/CN=Otra CA'", c);
  Openssl("req " + ec + " -keyout srv.key -out srv.csr -subj '/CN=127.0.0.1'", c);
  EscribirArchivo(c + "ext.cnf", "subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n");
  Openssl(
      "x509 -req -in srv.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out srv.pem "
      "-days 2 -extfile ext.cnf",
      c);
}

}  // namespace

// The log is created empty, and the certificates exist, before the server starts, because its
// arguments name them. servidor_ is declared after carpeta_, so it is destroyed first and stops
// serving before the folder goes.
TServidorPrueba::TServidorPrueba(bool https) : https_(https) {
  fs::create_directories(carpeta_ / "archivos");
  fs::create_directories(carpeta_ / "catalogos");
  QStringList args = {"--carpeta", QString::fromStdString(carpeta_.Ruta()), "--registro",
                      QString::fromStdString(carpeta_ / "peticiones.log")};
  EscribirArchivo(carpeta_ / "peticiones.log", "");
  if (https) {
    CrearCertificados(carpeta_.Ruta());
    args << "--cert" << QString::fromStdString(carpeta_ / "srv.pem") << "--key"
         << QString::fromStdString(carpeta_ / "srv.key");
  }
  servidor_ = std::make_unique<TServidorPython>(FID_SERVIDOR_PRUEBA, args, "El servidor de prueba");
}

TServidorPrueba::~TServidorPrueba() = default;

std::string TServidorPrueba::Base() const {
  return std::string(https_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(Puerto()) +
         "/";
}

// Only the authority file is set; every other transfer option keeps its default.
TOpcionesHttp TServidorPrueba::Opciones() const {
  TOpcionesHttp o;
  o.archivoCA = CA();
  return o;
}

std::string TServidorPrueba::RutaPublicada(const std::string& ruta) const {
  return carpeta_ / ("archivos/" + ruta);
}

// Parent folders are made first, so nested paths such as "bin/nuevo.dll" can be published.
void TServidorPrueba::Publicar(const std::string& ruta, const std::string& contenido) {
  const std::string completo = RutaPublicada(ruta);
  fs::create_directories(fs::path(completo).parent_path());
  EscribirArchivo(completo, contenido);
}

// Example: ("prog", 3, j) writes j to catalogos/prog_3.json.
void TServidorPrueba::Catalogo(const std::string& programa, int version, const std::string& json) {
  EscribirArchivo(carpeta_ / ("catalogos/" + programa + "_" + std::to_string(version) + ".json"),
                  json);
}

// The log is read fresh on each call, one entry per line, so the result reflects every request
// made so far.
std::vector<std::string> TServidorPrueba::Peticiones() const {
  return SplitLines(LeerArchivo(carpeta_ / "peticiones.log"));
}

// Port 0 in the zeroed address lets the kernel pick a free loopback port, which getsockname reads
// back. None of the socket calls is checked.
int PuertoCerrado() {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t n = sizeof a;
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &n);
  close(s);  // bound, never listened: the port refuses connections until someone takes it
  return ntohs(a.sin_port);
}

// The listening socket has a backlog of 0 and is never accepted. Three non-blocking connects,
// whose results are not checked, take up its queue. They stay open in llenos_ so the queue stays
// taken for the object's lifetime.
TPuertoMudo::TPuertoMudo() {
  escucha_ = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(escucha_, reinterpret_cast<sockaddr*>(&a), sizeof a);
  listen(escucha_, 0);
  socklen_t n = sizeof a;
  getsockname(escucha_, reinterpret_cast<sockaddr*>(&a), &n);
  puerto_ = ntohs(a.sin_port);
  for (int i = 0; i < 3; ++i) {
    const int c = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a);
    llenos_.push_back(c);
  }
}

// The client sockets are closed before the listening one.
TPuertoMudo::~TPuertoMudo() {
  for (int c : llenos_) close(c);
  close(escucha_);
}

// Each entry of /proc/self/task is one thread, so this count works only on Linux.
int HilosEnElProceso() {
  int n = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/task")) ++n;
  return n;
}

// The condition is tested before the deadline, so a condition that already holds returns true even
// with ms 0. Each failed test processes events for up to 5 ms and then sleeps 2 ms.
bool CumpleAntesDe(const std::function<bool()>& condicion, int ms) {
  QDeadlineTimer limite(ms);
  while (!condicion()) {
    if (limite.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QThread::msleep(2);
  }
  return true;
}

// An entry with carpeta set becomes a folder even if enlace is also set. Otherwise a non-empty
// enlace makes a link, and anything else is a regular file of contenido's size. Any libarchive
// failure fails the test through ASSERT_EQ.
void Crear7z(const std::string& ruta, const std::vector<TEntrada7z>& entradas) {
  archive* a = archive_write_new();
  archive_write_set_format_7zip(a);
  ASSERT_EQ(archive_write_open_filename(a, ruta.c_str()), ARCHIVE_OK) << archive_error_string(a);
  for (const TEntrada7z& e : entradas) {
    archive_entry* x = archive_entry_new();
    archive_entry_set_pathname(x, e.nombre.c_str());
    if (e.carpeta) {
      archive_entry_set_filetype(x, AE_IFDIR);
      archive_entry_set_perm(x, 0755);
    } else if (!e.enlace.empty()) {
      archive_entry_set_filetype(x, AE_IFLNK);
      archive_entry_set_perm(x, 0777);
      archive_entry_set_symlink(x, e.enlace.c_str());
    } else {
      archive_entry_set_filetype(x, AE_IFREG);
      archive_entry_set_perm(x, 0644);
      archive_entry_set_size(x, static_cast<la_int64_t>(e.contenido.size()));
    }
    ASSERT_EQ(archive_write_header(a, x), ARCHIVE_OK) << archive_error_string(a);
    // Folders and links carry no data, and an empty file needs only its zero-size header.
    if (!e.carpeta && e.enlace.empty() && !e.contenido.empty())
      archive_write_data(a, e.contenido.data(), e.contenido.size());
    archive_entry_free(x);
  }
  ASSERT_EQ(archive_write_close(a), ARCHIVE_OK);
  archive_write_free(a);
}

// The layout is resto, a NUL, the marker text, the version, and a NUL. The marker is assembled
// from pieces so its full text never appears here as one literal.
std::string ConVersion(const std::string& version, const std::string& resto) {
  return resto + std::string(1, '\0') + std::string("FIDENTES-") + "VERSION:" + version +
         std::string(1, '\0');
}

nlohmann::json RegistroDeArchivo(const std::string& archivo, const std::string& version,
                                 const std::string& ubicacion, const std::string& destino) {
  // The update date is a constant, so records differ only in the four arguments.
  return {{"archivo", archivo},
          {"versionarchivo", version},
          {"ubicacion", ubicacion},
          {"destino", destino},
          {"fechaactualizacion", "2024-05-01"}};
}

// Example: an empty vector gives {"records":[]}, compact because dump() gets no indent.
std::string Catalogo(const std::vector<nlohmann::json>& registros) {
  return nlohmann::json{{"records", registros}}.dump();
}
