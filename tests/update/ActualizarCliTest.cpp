// "fidentes actualizar" against a local HTTPS server, run as the program.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "ServidorPrueba.h"
#include "common/NvoIni.h"
#include "common/NvoUtils.h"
#include "db/NvoDBUtils.h"

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

// Exit status, standard output and standard error of one run.
struct TSalida {
  int estado;
  std::string salida, errores;
};

// The program run from a folder of its own: its INI beside it, as an installed copy.
class TPrograma {
 public:
  // Copies the built binary into its own temporary folder and makes it executable, so the INI the
  // test writes sits beside this copy.
  TPrograma() {
    fs::copy_file(CarpetaBin() + "/fidentes", t_ / "fidentes");
    fs::permissions(t_ / "fidentes", fs::perms(0755));
  }
  std::string Ini() const { return t_ / "fidentes.ini"; }
  // Unsets FIDENTES_CARPETA, appends args unquoted so the shell splits them into words, and sends
  // standard error to a file that is read back after the run; Ejecutar gives the exit status and
  // fills salida with standard output.
  TSalida Correr(const std::string& args) const {
    TCarpetaTemporal e;
    TSalida r;
    r.estado = Ejecutar(
        "env -u FIDENTES_CARPETA " + Citar(t_ / "fidentes") + " " + args + " 2>" + Citar(e / "err"),
        &r.salida);
    r.errores = LeerArchivo(e / "err");
    return r;
  }

 private:
  TCarpetaTemporal t_;
};

}  // namespace

TEST(ActualizarCli, ListaEInstalaComoAlCerrar) {
  TServidorPrueba s;
  TCarpetaTemporal t;
  fs::create_directories(t / "P");
  EscribirArchivo(t / "P/b.dat", "viejo");
  s.Publicar("b.dat", "nuevo b");
  s.Publicar("c.dat", "nuevo c");
  // The product catalogue lists c.dat before b.dat; a.dat points at falta.dat, which is never
  // published, so its download gets a 404.
  s.Catalogo(NombreDelProducto(), std::stoi(VersionMayor()),
             Catalogo({RegistroDeArchivo("c.dat", "2.0", s.Base() + "c.dat", t / "P"),
                       RegistroDeArchivo("b.dat", "2.0", s.Base() + "b.dat", t / "P")}));
  s.Catalogo("norvo", 0,
             Catalogo({RegistroDeArchivo("a.dat", "1.0", s.Base() + "falta.dat", t / "N")}));
  const TPrograma programa;
  const std::string ini = programa.Ini();
  TIniFile(ini).WriteString("ACTUALIZACIONES", "URL", s.Base());
  TIniFile(ini).WriteString("ACTUALIZACIONES", "ArchivoCA", s.CA());
  // b.dat was just written, so its local date is today's; files not on disk leave both local
  // columns empty.
  std::string fechaB = FormatDateTime("dd/mm/yyyy", Ahora());

  TSalida r = programa.Correr("actualizar --lista");
  EXPECT_EQ(r.estado, 0) << r.errores;
  // The listing merges both catalogues sorted by name and downloads nothing, so c.dat stays
  // absent.
  EXPECT_EQ(r.salida,
            "Archivo\tVersionArchivo\tFechaActualizacion\tVersionLocal\tFechaLocal\n"
            "a.dat\t1.0\t01/05/2024\t\t\n"
            "b.dat\t2.0\t01/05/2024\t\t" +
                fechaB +
                "\n"
                "c.dat\t2.0\t01/05/2024\t\t\n");
  EXPECT_FALSE(fs::exists(t / "P/c.dat"));

  r = programa.Correr("actualizar");
  // Status 1 because one download failed; installs report in catalogue order, not sorted like the
  // listing.
  EXPECT_EQ(r.estado, 1);
  EXPECT_EQ(r.salida, "c.dat\t2.0\tinstalado\nb.dat\t2.0\tinstalado\na.dat\t1.0\tno instalado\n");
  EXPECT_EQ(r.errores, "Se produjeron los siguientes errores:\n" +
                           FormateaError("No se pudo descargar el archivo \"" + s.Base() +
                                         "falta.dat\" en \"" + CarpetaTemporal() +
                                         "falta.dat\" (CURLE_HTTP_RETURNED_ERROR: HTTP/1.0 404 "
                                         "File not found)") +
                           "\n");
  EXPECT_EQ(LeerArchivo(t / "P/b.dat"), "nuevo b");
  // The replaced file is kept under Versiones_Anteriores with an .old suffix.
  EXPECT_EQ(LeerArchivo(t / "P/Versiones_Anteriores/b.dat.old"), "viejo");
  EXPECT_EQ(LeerArchivo(t / "P/c.dat"), "nuevo c");

  // Without versions in the installed files, only the dates decide: those are current now.
  s.Catalogo("norvo", 0, Catalogo({}));
  s.Catalogo(NombreDelProducto(), std::stoi(VersionMayor()),
             Catalogo({RegistroDeArchivo("c.dat", "", s.Base() + "c.dat", t / "P")}));
  r = programa.Correr("actualizar --lista");
  EXPECT_EQ(r.estado, 0);
  // With nothing pending the listing is only its header.
  EXPECT_EQ(r.salida, "Archivo\tVersionArchivo\tFechaActualizacion\tVersionLocal\tFechaLocal\n");
  r = programa.Correr("actualizar");
  EXPECT_EQ(r.estado, 0);
  EXPECT_EQ(r.salida, "No hay actualizaciones disponibles.\n");
  EXPECT_EQ(r.errores, "");

  r = programa.Correr("actualizar --todo");
  // An unknown option exits with status 2.
  EXPECT_EQ(r.estado, 2);
  EXPECT_NE(r.errores.find("Opción desconocida: --todo"), std::string::npos);

  // With an empty URL both commands exit 0 with empty standard output, explain on standard error,
  // and send no request, so the server's count stays as it was.
  TIniFile(ini).WriteString("ACTUALIZACIONES", "URL", "");
  for (const std::string args : {"actualizar", "actualizar --lista"}) {
    const int antes = static_cast<int>(s.Peticiones().size());
    r = programa.Correr(args);
    EXPECT_EQ(r.estado, 0);
    EXPECT_EQ(r.salida, "");
    EXPECT_NE(r.errores.find("falta la dirección del servicio"), std::string::npos) << r.errores;
    EXPECT_EQ(static_cast<int>(s.Peticiones().size()), antes);
  }
}
