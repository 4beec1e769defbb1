/*
 * Implements the shared test helpers. These are scoped temporary folders, a per-process
 * environment redirected through environment variables, and a dialog replacement that records
 * every dialog and answers from queues. They also cover the MariaDB and SQLite fixtures, and a
 * shell runner that the ffmpeg and ffprobe audio helpers build on (CrearAudio makes beeps, Beeps
 * finds their onsets). The rest are file helpers and a root-only tmpfs for disk-full and read-only
 * cases. TEntornoDePrueba should be built before anything reads TMPDIR or the program folder,
 * because its constructor is what sets those variables.
 */
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <mariadb/mysql.h>
#include <sqlite3.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/NvoCarpetas.h"
#include "common/NvoUtils.h"
#include "db/ConexionSQL.h"

namespace fs = std::filesystem;

TCarpetaTemporal::TCarpetaTemporal() {
  std::string plantilla = (fs::temp_directory_path() / "fidtest_XXXXXX").string();
  if (mkdtemp(plantilla.data()) == nullptr) throw std::runtime_error("mkdtemp");
  // The trailing "/" lets operator/ and callers append a name directly.
  ruta_ = plantilla + "/";
}

TCarpetaTemporal::~TCarpetaTemporal() {
  std::error_code ec;
  fs::remove_all(ruta_, ec);
}

TEntornoDePrueba::TEntornoDePrueba() {
  std::string plantilla = (fs::temp_directory_path() / "fidtest_run_XXXXXX").string();
  if (mkdtemp(plantilla.data()) == nullptr) throw std::runtime_error("mkdtemp");
  raiz_ = plantilla;
  const std::string programa = raiz_ + "/programa";
  fs::create_directories(raiz_ + "/tmp");
  fs::create_directories(programa);
  // On POSIX, temp_directory_path reads TMPDIR, so every later TCarpetaTemporal and mkdtemp
  // template lands inside this run's folder.
  setenv("TMPDIR", (raiz_ + "/tmp").c_str(), 1);
  // Settings a test forgets to redirect stay out of the user's own folders.
  setenv("XDG_CONFIG_HOME", (raiz_ + "/config").c_str(), 1);
  setenv("XDG_STATE_HOME", (raiz_ + "/state").c_str(), 1);
  setenv("XDG_CACHE_HOME", (raiz_ + "/cache").c_str(), 1);
  // The program folder is created empty and points the program's own folder lookup here.
  setenv(kVariableCarpetaDelPrograma, programa.c_str(), 1);
}

TEntornoDePrueba::~TEntornoDePrueba() {
  std::error_code ec;
  fs::remove_all(raiz_, ec);
}

// The constructor installs this object through FijarDialogos, and the destructor passes nullptr to
// restore the default.
TDialogosGuion::TDialogosGuion() { FijarDialogos(this); }
TDialogosGuion::~TDialogosGuion() { FijarDialogos(nullptr); }

std::vector<std::string> TDialogosGuion::Textos() const {
  std::vector<std::string> r;
  for (const auto& m : mostrados) r.push_back(m.texto);
  return r;
}

// Records the message first, then runs alMostrar as if the dialog were open, then pops the next
// scripted answer. With the queue empty, YesNo and YesNoCancel get mrYes and anything else gets
// mrOk. The type name is picked by the enum's numeric value.
int TDialogosGuion::Mensaje(TTipoMensaje tipo, const std::string& titulo, const std::string& texto,
                            TBotones botones) {
  static const char* const kTipos[] = {"Error", "Advertencia", "Informacion", "Confirmacion"};
  mostrados.push_back({kTipos[static_cast<int>(tipo)], titulo, texto});
  if (alMostrar) alMostrar(mostrados.back());
  if (!respuestas.empty()) {
    const int r = respuestas.front();
    respuestas.pop_front();
    return r;
  }
  return botones == TBotones::YesNo || botones == TBotones::YesNoCancel ? mrYes : mrOk;
}

// An empty queue counts as cancel. A queued empty string also cancels but is consumed.
bool TDialogosGuion::ElegirCarpeta(const std::string& titulo, const std::string& inicial,
                                   std::string& elegida) {
  mostrados.push_back({"Carpeta", titulo, inicial});
  if (carpetas.empty()) return false;
  elegida = carpetas.front();
  carpetas.pop_front();
  return !elegida.empty();
}

bool TDialogosGuion::ElegirArchivoGuardar(const std::string& titulo, const std::string& inicial,
                                          const std::string&, std::string& elegido) {
  mostrados.push_back({"Guardar", titulo, inicial});
  if (archivos.empty()) return false;
  elegido = archivos.front();
  archivos.pop_front();
  return !elegido.empty();
}

bool TDialogosGuion::ElegirArchivoAbrir(const std::string& titulo, const std::string& inicial,
                                        const std::string&, std::string& elegido) {
  mostrados.push_back({"Abrir", titulo, inicial});
  if (archivos.empty()) return false;
  elegido = archivos.front();
  archivos.pop_front();
  return !elegido.empty();
}

// Unlike the file and folder choosers, any queued string, even an empty one, is accepted and
// returns true.
bool TDialogosGuion::PedirTexto(const std::string& titulo, const std::string& prompt, bool,
                                std::string& valor) {
  mostrados.push_back({"Texto", titulo, prompt});
  if (textos.empty()) return false;
  valor = textos.front();
  textos.pop_front();
  return true;
}

// The recorded text is the prompt and the text joined by a newline. The default answer is mrOk
// whatever mostrarCancelar says.
int TDialogosGuion::MostrarLineas(const std::string& titulo, const std::string& prompt, bool,
                                  const std::string& texto) {
  mostrados.push_back({"Lineas", titulo, prompt + "\n" + texto});
  if (alMostrar) alMostrar(mostrados.back());
  if (!respuestas.empty()) {
    const int r = respuestas.front();
    respuestas.pop_front();
    return r;
  }
  return mrOk;
}

// An empty variable is treated the same as an unset one.
std::string MysqlHost() {
  const char* h = std::getenv("FID_TEST_MYSQL_HOST");
  return h != nullptr && *h ? h : "127.0.0.1";
}

int MysqlPort() {
  const char* p = std::getenv("FID_TEST_MYSQL_PORT");
  return p != nullptr && *p ? std::atoi(p) : 3306;
}

// A 3-second connect timeout makes an absent server fail quickly. No database is selected, and the
// connection is closed right away.
bool MysqlDisponible() {
  MYSQL* m = mysql_init(nullptr);
  unsigned int t = 3;
  mysql_options(m, MYSQL_OPT_CONNECT_TIMEOUT, &t);
  const bool ok = mysql_real_connect(m, MysqlHost().c_str(), "norvo", "31ago64", nullptr,
                                     static_cast<unsigned>(MysqlPort()), nullptr, 0) != nullptr;
  mysql_close(m);
  return ok;
}

// The error text is copied before sqlite3_free, and the throw comes after the database is closed.
void CrearSqlite(const std::string& ruta, const std::string& sql) {
  sqlite3* db = nullptr;
  sqlite3_open(ruta.c_str(), &db);
  char* error = nullptr;
  sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
  sqlite3_close(db);
  if (error != nullptr) {
    const std::string e = error;
    sqlite3_free(error);
    throw std::runtime_error("sqlite: " + e);
  }
}

// Only the protocol and file are set here, with no connect call.
TZConnection* ConexionSqlite(const std::string& ruta) {
  auto* c = new TZConnection;
  c->Protocol = "sqlite-3";
  c->Database = ruta;
  return c;
}

// Each ' becomes '\'' (close the quote, an escaped quote, reopen). For example, it's becomes
// 'it'\''s'.
std::string Citar(const std::string& s) {
  std::string r = "'";
  for (char c : s) r += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return r + "'";
}

// popen captures only stdout, so callers append 2>&1 to capture errors. The result is -1 when
// popen fails or the command did not exit normally.
int Ejecutar(const std::string& comando, std::string* salida) {
  FILE* p = popen(comando.c_str(), "r");
  if (p == nullptr) return -1;
  char buf[4096];
  std::string s;
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) s.append(buf, n);
  const int st = pclose(p);
  if (salida) *salida = s;
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

void CrearAudio(const std::string& ruta, double segundos, const std::vector<double>& beeps,
                double largoBeep) {
  std::ostringstream expr;
  // Volume expression: 1 inside a beep, 0 elsewhere.
  expr << "0";
  // For beeps at 1 and 3 with length 0.5, the expression is 0+between(t,1,1.5)+between(t,3,3.5).
  // eval=frame re-evaluates it for each frame.
  for (double b : beeps) expr << "+between(t," << b << "," << (b + largoBeep) << ")";
  std::ostringstream cmd;
  cmd << "ffmpeg -nostdin -v error -y -f lavfi -i \"sine=frequency=1000:sample_rate=44100:duration="
      << segundos << "\" -af \"volume='" << expr.str() << "':eval=frame\" -ac 1 -c:a aac -b:a 128k "
      << Citar(ruta) << " 2>&1";
  std::string out;
  if (Ejecutar(cmd.str(), &out) != 0) throw std::runtime_error("ffmpeg: " + out);
}

// Decodes to raw signed 16-bit little-endian mono at 44.1 kHz on stdout. -ss and -t are added only
// when their values are positive.
std::vector<double> Beeps(const std::string& ruta, double desde, double largo) {
  std::string cmd = "ffmpeg -nostdin -v error";
  if (desde > 0) cmd += " -ss " + std::to_string(desde);
  if (largo > 0) cmd += " -t " + std::to_string(largo);
  std::string pcm;
  Ejecutar(cmd + " -i " + Citar(ruta) + " -f s16le -ac 1 -ar 44100 -", &pcm);
  std::vector<double> r;
  // Starting at 44100 means a loud sample at the very beginning counts as an onset.
  size_t silencio = 44100;  // samples since the last loud one
  for (size_t i = 0; i + 1 < pcm.size(); i += 2) {
    const auto v = static_cast<int16_t>(static_cast<uint8_t>(pcm[i]) |
                                        (static_cast<uint8_t>(pcm[i + 1]) << 8));
    if (std::abs(v) > 1000) {
      // An onset needs more than 11025 quiet samples (a quarter second) before it, so the sine's
      // own zero crossings inside a beep add no times. For example, byte 88200 is sample 44100,
      // which gives desde + 1.0 s.
      if (silencio > 44100 / 4) r.push_back(desde + static_cast<double>(i / 2) / 44100);
      silencio = 0;
    } else {
      ++silencio;
    }
  }
  return r;
}

// On failure, prints the command and its combined output, then ends the process with status 1.
void CorrerOSalir(const std::string& comando) {
  std::string out;
  if (Ejecutar(comando + " 2>&1", &out) != 0) {
    std::fprintf(stderr, "falló: %s\n%s\n", comando.c_str(), out.c_str());
    std::exit(1);
  }
}

double MsDesde(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

double DuracionFfprobe(const std::string& ruta) {
  std::string out;
  Ejecutar("ffprobe -v error -show_entries format=duration -of csv=p=0 " + Citar(ruta), &out);
  // atof gives 0 when ffprobe printed nothing numeric.
  return std::atof(out.c_str());
}

std::string CarpetaBin() { return FID_TEST_BIN_DIR; }

std::string LeerArchivo(const std::string& ruta) {
  std::ifstream f(ruta, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

void EscribirArchivo(const std::string& ruta, const std::string& contenido) {
  std::ofstream f(ruta, std::ios::binary | std::ios::trunc);
  f << contenido;
}

std::vector<std::string> Contenido(const std::string& carpeta) {
  std::vector<std::string> r;
  std::error_code ec;
  // The error_code form returns an empty list for a missing folder and stops at the first error
  // instead of throwing.
  for (auto it = std::filesystem::recursive_directory_iterator(carpeta, ec);
       !ec && it != std::filesystem::end(it); it.increment(ec))
    r.push_back(std::filesystem::relative(it->path(), carpeta).string());
  // Sorting makes the result independent of the order in which the directory is read.
  std::sort(r.begin(), r.end());
  return r;
}

std::set<std::string> ArchivosSqlError() {
  const std::string carpeta = CarpetaDeArchivos(TArchivosDe::Estado) + "DEBUG/";
  std::set<std::string> r;
  for (const std::string& a : Contenido(carpeta)) r.insert(carpeta + a);
  return r;
}

TDiscoPequeno::TDiscoPequeno(long long bytes) {
  // Without root, motivo_ explains why and montado_ stays false, while the plain folder from
  // carpeta_ still exists.
  if (geteuid() != 0) {
    motivo_ = "hace falta ser root para montar un tmpfs";
    return;
  }
  const std::string opciones = "size=" + std::to_string(bytes);
  if (mount("tmpfs", Ruta().c_str(), "tmpfs", 0, opciones.c_str()) != 0) {
    motivo_ = std::string("no se pudo montar un tmpfs: ") + std::strerror(errno);
    return;
  }
  montado_ = true;
}

TDiscoPequeno::~TDiscoPequeno() {
  // MNT_DETACH unmounts even while files are open. carpeta_ then removes the folder, because
  // members are destroyed after this body.
  if (montado_) umount2(Ruta().c_str(), MNT_DETACH);
}

void TDiscoPequeno::SoloLectura() {
  // Remounts the same tmpfs read-only, and its contents stay.
  if (montado_) mount(nullptr, Ruta().c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr);
}

void TDiscoPequeno::Llenar(long long libres) {
  struct statvfs fs {};
  if (!montado_ || statvfs(Ruta().c_str(), &fs) != 0) return;
  // For example, with 1 MiB available and libres 4096, sobra is 1044480 bytes, written in
  // 4096-byte blocks with the last one trimmed. Writing stops early if the stream fails.
  const long long sobra =
      static_cast<long long>(fs.f_bavail) * static_cast<long long>(fs.f_frsize) - libres;
  if (sobra <= 0) return;
  std::ofstream f(Ruta() + ".relleno", std::ios::binary);
  const std::string bloque(4096, '\0');
  for (long long n = 0; n < sobra && f; n += static_cast<long long>(bloque.size()))
    f.write(bloque.data(), static_cast<std::streamsize>(std::min<long long>(bloque.size(), sobra - n)));
}
