#include "app/VerificarConstancia.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QFile>
#include <QIODevice>
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <optional>
#include <unordered_set>

#include "app/ConstanciaCsv.h"
#include "common/NvoTexto.h"
#include "common/NvoUtils.h"
#include "comprobacion/ComprobarFidente.h"

namespace fid::app {

namespace {

// A descriptor closed when the object ends.
class TDescriptor {
 public:
  explicit TDescriptor(int fd) : fd_(fd) {}
  ~TDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  TDescriptor(const TDescriptor&) = delete;
  TDescriptor& operator=(const TDescriptor&) = delete;
  int Fd() const { return fd_; }

 private:
  int fd_;
};

using TSha256 = std::array<unsigned char, 32>;

// The certificate's hash as written: 64 lower-case hex digits, else nothing can match it.
std::optional<TSha256> LeerSha256(const std::string& hex) {
  if (hex.size() != 64) return std::nullopt;
  auto digito = [](char c) {
    return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
  };
  TSha256 r{};
  for (size_t i = 0; i < r.size(); ++i) {
    const int alto = digito(hex[2 * i]), bajo = digito(hex[2 * i + 1]);
    if (alto < 0 || bajo < 0) return std::nullopt;
    r[i] = static_cast<unsigned char>(alto * 16 + bajo);
  }
  return r;
}

// A proof is a regular file of the certificate's own folder, named without a folder and
// reached without following a link: a link could lead anywhere (a file outside the folder
// whose hash someone wrote into the certificate), a FIFO would hang the read, a device never
// ends. Anything else is "falta": the proof is not there as a proof.
std::string EstadoDeFidente(int carpeta, const std::string& nombre,
                            const std::optional<TSha256>& esperado) {
  if (nombre.empty() || nombre == "." || nombre == ".." ||
      nombre.find_first_of(std::string("/\0", 2)) != std::string::npos)
    return "falta";
  // Looked at before opening, so that a FIFO or a device is never opened; the open itself
  // follows no link and the descriptor is checked again, in case the name changed between.
  struct stat st {};
  if (::fstatat(carpeta, nombre.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
    return "falta";
  TDescriptor fd(
      ::openat(carpeta, nombre.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (fd.Fd() < 0 || ::fstat(fd.Fd(), &st) != 0 || !S_ISREG(st.st_mode)) return "falta";
  QCryptographicHash h(QCryptographicHash::Sha256);
  std::array<char, 1 << 16> buf;
  for (;;) {
    const ssize_t n = ::read(fd.Fd(), buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return "falta";
    if (n == 0) break;
    h.addData(QByteArrayView(buf.data(), n));
  }
  const QByteArray hash = h.result();
  return esperado && std::equal(esperado->begin(), esperado->end(),
                                reinterpret_cast<const unsigned char*>(hash.constData()))
             ? "OK"
             : "modificado";
}

// A client's package keeps each proof in its station's folder: "fidentes/<station>/<name>",
// each folder reached without following a link, the name checked as above.
std::string EstadoEnPaquete(int carpeta, const std::string& ruta,
                            const std::optional<TSha256>& esperado) {
  std::vector<std::string> partes(1);
  for (char c : ruta) {
    if (c == '/')
      partes.emplace_back();
    else
      partes.back() += c;
  }
  // A NUL would end the folder's name early: "Radio\0" must not open "Radio".
  if (partes.size() != 3 || partes[0] != "fidentes" || partes[1].empty() || partes[1] == "." ||
      partes[1] == ".." || partes[1].find('\0') != std::string::npos)
    return "falta";
  TDescriptor fidentes(
      ::openat(carpeta, partes[0].c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (fidentes.Fd() < 0) return "falta";
  TDescriptor estacion(
      ::openat(fidentes.Fd(), partes[1].c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (estacion.Fd() < 0) return "falta";
  return EstadoDeFidente(estacion.Fd(), partes[2], esperado);
}

}  // namespace

std::string Sha256DeArchivo(const std::string& ruta) {
  QFile f(QFile::decodeName(ruta.c_str()));
  if (!f.open(QIODevice::ReadOnly)) return "";
  QCryptographicHash h(QCryptographicHash::Sha256);
  if (!h.addData(&f)) return "";
  return h.result().toHex().toStdString();
}

bool VerificarConstancia(const std::string& rutaCsv, std::vector<TVerificacionFidente>& r,
                         std::string& error, bool* filaRepetida) {
  r.clear();
  if (filaRepetida != nullptr) *filaRepetida = false;
  auto ilegible = [&](int errnum) {
    error = "No se pudo leer el archivo " + rutaCsv + ": " + std::strerror(errnum);
    return false;
  };
  // Non-blocking, so that a FIFO given for the certificate is refused instead of waited on.
  TDescriptor csv(::open(rutaCsv.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  struct stat st {};
  if (csv.Fd() < 0 || ::fstat(csv.Fd(), &st) != 0) return ilegible(errno);
  auto ajeno = [&] {
    error = "El archivo " + rutaCsv + " no es una constancia de fidentes.";
    return false;
  };
  if (!S_ISREG(st.st_mode)) return ajeno();
  TLectorCsv lector(csv.Fd());
  std::vector<std::string> fila;
  long long linea = 0;
  // A read that failed, or a record too long for any certificate.
  auto malLeida = [&] {
    r.clear();
    if (lector.Errno() != 0) return ilegible(lector.Errno());
    error = "El archivo " + rutaCsv + " está dañado (renglón " + std::to_string(linea) + ").";
    return false;
  };
  auto fallar = [&] {
    r.clear();
    return false;
  };
  // Either form: without the audio check's columns (certificates of before, batches not
  // checked) or with them.
  // A client's certificate has the station first and every other column one place further.
  const bool hayCabecera = lector.Siguiente(fila, linea);
  if (!hayCabecera && (lector.Errno() != 0 || lector.Largo())) return malLeida();
  const bool cliente = hayCabecera && !fila.empty() && fila[0] == "Estación";
  const bool comprobada = hayCabecera && fila == Columnas(true, cliente);
  if (!hayCabecera || fila != Columnas(comprobada, cliente)) return ajeno();
  const size_t columnas = fila.size();
  const size_t colArchivo = kColArchivo + cliente, colSha = kColSha + cliente,
               colResultado = kColResultado + cliente,
               colComprobacion = kColComprobacion + cliente;

  // The rows first, all of them, and only then the proofs: a certificate refused is refused
  // before any proof is read, and each proof is read once. Kept per row: its name (in `r`),
  // hash and line, never its text.
  struct TListado {
    std::optional<TSha256> sha;
    long long linea;
  };
  std::vector<TListado> listados;
  int escritos = 0, fallidos = 0, verificadas = 0;
  // Two rows naming one proof: one of them is not what the batch wrote. The rows' indices,
  // looked up by the name they hold in `r`.
  auto hashNombre = [&r](size_t i) { return std::hash<std::string>()(r[i].archivo); };
  auto mismoNombre = [&r](size_t a, size_t b) { return r[a].archivo == r[b].archivo; };
  std::unordered_set<size_t, decltype(hashNombre), decltype(mismoNombre)> nombres(16, hashNombre,
                                                                                  mismoNombre);
  bool hayFila;
  while ((hayFila = lector.Siguiente(fila, linea)) && !fila.empty()) {
    if (fila.size() != columnas) {
      error = "El archivo " + rutaCsv + " está dañado (renglón " + std::to_string(linea) + ").";
      return fallar();
    }
    if (comprobada && fila[colComprobacion] == kVerificado) ++verificadas;
    if (!EsEscrito(fila[colResultado]) || fila[colArchivo].empty()) {
      ++fallidos;
      continue;
    }
    ++escritos;
    r.push_back({std::move(fila[colArchivo]), ""});
    listados.push_back({LeerSha256(fila[colSha]), linea});
    const auto [previo, nuevo] = nombres.insert(r.size() - 1);
    if (!nuevo) {
      error = "La fila " + std::to_string(linea) + " repite el fidente de la fila " +
              std::to_string(listados[*previo].linea) + ".";
      if (filaRepetida != nullptr) *filaRepetida = true;
      return fallar();
    }
  }
  if (!hayFila && (lector.Errno() != 0 || lector.Largo())) return malLeida();

  // A certificate cut short at the end of a line still reads as rows: its totals, written
  // last, must be there and agree with the rows read.
  long long generados = -1, conError = -1, verificados = -1, porDescripcion = 0;
  bool lista = false, listaLegible = true;
  while (lector.Siguiente(fila, linea)) {
    long long n = 0;
    if (lista) {
      // Each description counts a written proof at least; a sum that overflows is no count.
      if (fila.size() == 2 && TryStrToInt(fila[1], n) && n > 0 &&
          !__builtin_add_overflow(porDescripcion, n, &porDescripcion))
        continue;
      listaLegible = false;
    } else if (fila.size() == 1 && fila[0] == "Fidentes por descripción") {
      lista = true;
    } else if (fila.size() == 2 && TryStrToInt(fila[1], n)) {
      if (fila[0] == "Fidentes generados") generados = n;
      if (fila[0] == "Filas con error") conError = n;
      if (fila[0] == "Fidentes verificados") verificados = n;
    }
  }
  if (lector.Errno() != 0 || lector.Largo()) return malLeida();
  if (!lista || generados < 0 || conError < 0 || (comprobada && verificados < 0)) {
    error = "El archivo " + rutaCsv + " está incompleto: le faltan los totales.";
    return fallar();
  }
  if (generados != escritos || conError != fallidos || porDescripcion != generados ||
      (comprobada && verificados != verificadas) || !listaLegible) {
    error = "El archivo " + rutaCsv + " está incompleto: sus totales no coinciden con sus filas.";
    return fallar();
  }

  // The proofs of the certificate's own folder, looked up from the folder itself.
  const std::string carpeta = ExtraeCarpeta(rutaCsv);
  TDescriptor dir(
      ::open(carpeta.empty() ? "." : carpeta.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (dir.Fd() < 0) {
    const int errnum = errno;
    r.clear();
    return ilegible(errnum);
  }
  for (size_t i = 0; i < r.size(); ++i)
    r[i].estado = cliente ? EstadoEnPaquete(dir.Fd(), r[i].archivo, listados[i].sha)
                          : EstadoDeFidente(dir.Fd(), r[i].archivo, listados[i].sha);
  return true;
}

}  // namespace fid::app
