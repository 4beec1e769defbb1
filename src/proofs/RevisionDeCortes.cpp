/*
 * Turns the result of a cut and its sources into the text added after an error line, and compares
 * files on disk. The Motivo functions each return an empty string when they have nothing to add.
 * Otherwise they return a parenthesised reason that starts with a space, so a caller can append it
 * to its own message. Where the length of an input cannot be read, the problem goes to the log and
 * the sources add no reason, while the generated file reports that it is unreadable.
 */
#include "proofs/RevisionDeCortes.h"

#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <vector>

#include "Mp4Remux.h"
#include "common/NvoArchivos.h"
#include "common/NvoUtils.h"
#include "diag/NvoDebugUtils.h"

std::string SegundosConUnDecimal(double segundos) {
  char buf[64];
  // Truncates to one decimal and never rounds up, so a short recording is not shown as long
  // enough. For example, 12.37 becomes "12.3". The 1e-6 keeps 12.3, stored as 12.2999…, from
  // dropping to 12.2, and a negative length shows as 0.0.
  const double d = std::floor(std::max(0.0, segundos) * 10 + 1e-6) / 10;
  const auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed, 1);
  return std::string(buf, r.ptr);
}

std::string MotivoCorto(double tiene, long long pedidos) {
  return " (la grabación de auralog solo tiene " + SegundosConUnDecimal(tiene) + " de los " +
         std::to_string(pedidos) + " segundos pedidos)";
}

std::string MotivoDelOrigen(const std::string& origen, long long inicio, long long fin) {
  if (origen.empty() || !ExisteArchivo(origen)) return "";
  TDuracionReal real;
  std::string problema;
  if (!DuracionReal(origen, real, problema)) {
    EscribirLog("CortaFidente: " + problema, 0, true);
    return "";
  }
  // A recording shorter than the stretch's end, allowing one millisecond, reports only the seconds
  // it holds after the stretch's start.
  if (real.segundos + 0.001 < static_cast<double>(fin))
    return MotivoCorto(real.segundos - static_cast<double>(inicio), fin - inicio);
  if (real.danado) return " (la grabación de auralog tiene datos dañados)";
  return "";
}

std::string MotivoDelFidente(const std::string& ruta, long long pedidos) {
  TDuracionReal real;
  std::string problema;
  if (!DuracionReal(ruta, real, problema)) {
    EscribirLog("CortaFidente: " + problema, 0, true);
    return " (el archivo generado no se puede leer)";
  }
  if (real.danado) return " (el archivo generado tiene datos dañados)";
  // One frame of allowance, because the packet-read length can fall a frame short of a full cut.
  if (real.segundos + real.cuadro + 0.001 < static_cast<double>(pedidos))
    return MotivoCorto(real.segundos, pedidos);
  return "";
}

std::string MotivoDeLaUnion(const std::string& a, double hastaB, const std::string& b,
                            long long inicio, long long fin, long long finEnB) {
  TDuracionReal realA, realB;
  std::string problema;
  if (!DuracionReal(a, realA, problema) || !DuracionReal(b, realB, problema)) {
    EscribirLog("CortaFidente: " + problema, 0, true);
    return "";
  }
  const auto desde = static_cast<double>(inicio);
  // The start recording stops more than a second before the point where the join places `b`, so
  // that gap would be filled by the later recording.
  if (realA.segundos < hastaB - 1.0) return MotivoCorto(realA.segundos - desde, fin - inicio);
  if (realA.danado) return " (la grabación de auralog tiene datos dañados)";
  // `finEnB` is counted from `b`'s start. What the proof would hold is the part of `a` after the
  // start plus all of `b`.
  if (realB.segundos + 0.001 < static_cast<double>(finEnB))
    return MotivoCorto(realA.segundos - desde + realB.segundos, fin - inicio);
  if (realB.danado) return " (la grabación de auralog tiene datos dañados)";
  return "";
}

std::string MotivoDeEscritura(const std::string& carpeta) {
  const std::string c = carpeta.empty() ? "." : carpeta;
  struct statvfs fs {};
  // Less than 64 KiB free for unprivileged users is reported as a full disk. A failing statvfs
  // skips this test and leaves the decision to the access check.
  if (statvfs(c.c_str(), &fs) == 0 &&
      static_cast<unsigned long long>(fs.f_bavail) * fs.f_frsize < 64 * 1024)
    return MotivoDelSistema(ENOSPC);
  // Needs both write permission and search permission on the folder to create the temporary file
  // in it.
  if (access(c.c_str(), W_OK | X_OK) != 0) return MotivoDelSistema(errno);
  return "";
}

bool MismoArchivo(const std::string& a, const std::string& b) {
  std::error_code ec;
  // With the error_code overload, a path that cannot be examined counts as a different file
  // instead of throwing.
  return a == b || std::filesystem::equivalent(a, b, ec);
}

bool MismoContenido(const std::string& a, const std::string& b) {
  // Looked at before opening: opening a FIFO would wait for a writer.
  std::error_code ea, eb;
  // Both codes are tested after the size calls because each call clears or sets its own code. Two
  // failed size reads would otherwise compare equal.
  if (!std::filesystem::is_regular_file(a, ea) || !std::filesystem::is_regular_file(b, eb) ||
      std::filesystem::file_size(a, ea) != std::filesystem::file_size(b, eb) || ea || eb)
    return false;
  std::ifstream fa(a, std::ios::binary), fb(b, std::ios::binary);
  if (!fa || !fb) return false;
  std::vector<char> ba(1 << 16), bb(1 << 16);
  for (;;) {
    fa.read(ba.data(), static_cast<std::streamsize>(ba.size()));
    fb.read(bb.data(), static_cast<std::streamsize>(bb.size()));
    const std::streamsize n = fa.gcount();
    if (n != fb.gcount() || fa.bad() || fb.bad() ||
        !std::equal(ba.begin(), ba.begin() + n, bb.begin()))
      return false;
    // The sizes match, so one short read ends both files. A size that is an exact multiple of the
    // buffer ends on a further read of zero bytes.
    if (n < static_cast<std::streamsize>(ba.size())) return true;  // both ended here
  }
}
