// The check of a certificate ("fidentes verificar") on any bytes, beside a folder of proofs
// with traps among them: it vouches only for a regular file of that folder (or, for a client's
// certificate, of a station's folder under fidentes/), reached without a link, whose hash the
// certificate holds; it lists each proof once and never waits on a FIFO.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "FuzzApoyo.h"
#include "app/FidentesConstancia.h"
#include "app/VerificarConstancia.h"

namespace fs = std::filesystem;

using fid::app::Sha256DeArchivo;
using fid::app::TVerificacionFidente;
using fid::app::VerificarConstancia;

namespace {

struct TCarpeta {
  std::string ruta;
  std::map<std::string, std::string> fidentes;  // the folder's regular files and their hashes
};

void Escribir(const std::string& ruta, const std::string& texto) {
  EscribirBytes(ruta, reinterpret_cast<const uint8_t*>(texto.data()), texto.size());
}

// salida/ holds the certificate and two proofs; beside them a link to a file outside the
// folder, a link to a proof, a FIFO, a folder and a proof in a subfolder. The seeds name them
// all with these contents' hashes.
const TCarpeta& Carpeta() {
  static const TCarpeta c = [] {
    TCarpeta c;
    const std::string privada = CarpetaPrivada();
    c.ruta = privada + "salida/";
    fs::create_directories(c.ruta + "sub");
    fs::create_directories(c.ruta + "carpeta.m4a");
    Escribir(privada + "fuera.m4a", "ajeno");
    Escribir(c.ruta + "a.m4a", "primer fidente");
    Escribir(c.ruta + "b.m4a", "segundo fidente");
    Escribir(c.ruta + "sub/c.m4a", "primer fidente");
    fs::create_symlink(privada + "fuera.m4a", c.ruta + "fuera.m4a");
    fs::create_symlink("a.m4a", c.ruta + "enlace.m4a");
    FUZZ_CHECK(::mkfifo((c.ruta + "fifo.m4a").c_str(), 0600) == 0, "no se pudo crear el FIFO");
    // A client's package: proofs in their station's folder, and a station folder that is a
    // link.
    fs::create_directories(c.ruta + "fidentes/Radio");
    Escribir(c.ruta + "fidentes/Radio/d.m4a", "tercer fidente");
    fs::create_directory_symlink(c.ruta + "sub", c.ruta + "fidentes/Enlace");
    for (const char* n : {"a.m4a", "b.m4a", "fidentes/Radio/d.m4a"})
      c.fidentes[n] = Sha256DeArchivo(c.ruta + n);
    return c;
  }();
  return c;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  PrepararFuzz();
  Carpeta();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* datos, size_t largo) {
  const TCarpeta& c = Carpeta();
  const std::string csv = c.ruta + "Constancia.csv";
  EscribirBytes(csv, datos, largo);
  const std::string texto(reinterpret_cast<const char*>(datos), largo);

  std::vector<TVerificacionFidente> r;
  std::string error;
  const bool bien = VerificarConstancia(csv, r, error);
  FUZZ_CHECK(bien || r.empty(), "una constancia rechazada dejó estados");
  FUZZ_CHECK(bien || !error.empty(), "una constancia rechazada sin motivo");
  std::set<std::string> vistos;
  for (const auto& v : r) {
    FUZZ_CHECK(v.estado == "OK" || v.estado == "modificado" || v.estado == "falta",
               "un estado desconocido");
    FUZZ_CHECK(vistos.insert(v.archivo).second, "un fidente aceptado en dos filas");
    if (v.estado != "OK") continue;
    const auto p = c.fidentes.find(v.archivo);
    FUZZ_CHECK(p != c.fidentes.end(), "OK para algo que no es un fidente de la carpeta");
    FUZZ_CHECK(texto.find(p->second) != std::string::npos,
               "OK para un fidente cuyo hash no está en la constancia");
  }
  return 0;
}
