// Downloaded archives: listed and extracted into a folder, never writing anywhere else.
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "FuzzApoyo.h"
#include "common/NvoArchivos.h"

namespace fs = std::filesystem;

namespace {

// Every path under `carpeta`, links not followed.
std::vector<std::string> Contenido(const fs::path& carpeta) {
  std::vector<std::string> r;
  std::error_code ec;
  for (fs::recursive_directory_iterator i(carpeta, ec), fin; !ec && i != fin; i.increment(ec))
    r.push_back(fs::relative(i->path(), carpeta).string());
  return r;
}

// `ruta` is `carpeta` or lies under it, by their text.
bool Dentro(const fs::path& ruta, const fs::path& carpeta) {
  std::string r = ruta.lexically_normal().string(), c = carpeta.lexically_normal().string();
  if (!c.empty() && c.back() == '/') c.pop_back();
  return r == c || r.rfind(c + "/", 0) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  PrepararFuzz();
  fs::create_directories(CarpetaPrivada() + "caja/fuera");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* datos, size_t largo) {
  // caja/ holds the archive, the target folder and a sibling that must stay empty.
  const fs::path caja = CarpetaPrivada() + "caja";
  const std::string archivo = (caja / "a.7z").string();
  const fs::path destino = caja / "X";
  EscribirBytes(archivo, datos, largo);

  std::vector<std::string> lista;
  const bool listado = ListarArchivosComprimidos(archivo, destino.string(), lista);
  FUZZ_CHECK(listado || lista.empty(), "un archivo rechazado dejó su lista");
  for (const std::string& r : lista)
    FUZZ_CHECK(Dentro(r, destino) && r != destino.string(), "lista fuera de X");
  FUZZ_CHECK(Contenido(caja).size() == 2, "listar escribió algo");

  std::vector<std::string> extraidos;
  DescomprimirArchivo(archivo, destino.string(), extraidos);
  FUZZ_CHECK(listado || extraidos.empty(), "se extrajo un archivo que no se pudo listar");
  for (const std::string& e : Contenido(caja))
    FUZZ_CHECK(e == "a.7z" || e == "fuera" || e == "X" || e.rfind("X/", 0) == 0,
               "se escribió fuera de la carpeta");
  // Nor further up: beside caja/ there is only the program folder, and the private folder is
  // alone in TMPDIR.
  std::error_code ec;
  const fs::path privada = fs::path(CarpetaPrivada()).parent_path();
  for (const auto& e : fs::directory_iterator(privada, ec))
    FUZZ_CHECK(e.path().filename() == "caja" || e.path().filename() == "programa",
               "se escribió junto a la caja");
  FUZZ_CHECK(std::distance(fs::directory_iterator(privada.parent_path(), ec),
                           fs::directory_iterator()) == 1,
             "se escribió en la carpeta temporal");
  // Nothing under X leads out of it: no link pointing outside.
  const fs::path real = fs::canonical(caja, ec) / "X";
  for (const std::string& e : Contenido(destino)) {
    const fs::path p = destino / e;
    if (!fs::is_symlink(fs::symlink_status(p, ec))) continue;
    const fs::path objetivo = fs::weakly_canonical(p, ec);
    FUZZ_CHECK(ec || Dentro(objetivo, real), "un enlace lleva fuera de la carpeta");
  }
  fs::remove_all(destino, ec);
  fs::remove(archivo, ec);
  return 0;
}
