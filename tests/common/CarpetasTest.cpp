// Where the program keeps its files: beside a program folder it can write in, in the user's
// XDG folders for an installed tree.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

#include "TestSupport.h"
#include "common/NvoCarpetas.h"
#include "common/NvoUtils.h"

namespace fs = std::filesystem;

namespace {

// Sets (or, with nullopt, removes) an environment variable for the scope.
class TVariable {
 public:
  TVariable(const char* nombre, const std::optional<std::string>& valor) : nombre_(nombre) {
    if (const char* v = std::getenv(nombre)) antes_ = v;
    if (valor)
      setenv(nombre, valor->c_str(), 1);
    else
      unsetenv(nombre);
  }
  ~TVariable() {
    if (antes_)
      setenv(nombre_, antes_->c_str(), 1);
    else
      unsetenv(nombre_);
  }

 private:
  const char* nombre_;
  std::optional<std::string> antes_;
};

// prefix/bin/ with the template in prefix/share/fidentes/, as `cmake --install` leaves it.
std::string ArbolInstalado(const TCarpetaTemporal& t) {
  fs::create_directories(t / "usr/bin");
  fs::create_directories(t / "usr/share/fidentes");
  EscribirArchivo(t / "usr/share/fidentes/Config.db", "plantilla");
  fs::permissions(t / "usr/share/fidentes/Config.db", fs::perms(0444));
  return t / "usr/bin/";
}

}  // namespace

TEST(Carpetas, UnArbolInstaladoUsaLasCarpetasXdgDelUsuario) {
  struct TCaso {
    std::optional<std::string> config, estado;   // XDG_CONFIG_HOME, XDG_STATE_HOME
    std::string esperadoConfig, esperadoEstado;  // relative to the test folder
  };
  const TCaso casos[] = {
      {"{t}xdg/config", "{t}xdg/state", "xdg/config/fidentes/", "xdg/state/fidentes/"},
      {std::nullopt, std::nullopt, "casa/.config/fidentes/", "casa/.local/state/fidentes/"},
      // The basedir rules ignore a relative path.
      {"relativa", "", "casa/.config/fidentes/", "casa/.local/state/fidentes/"},
  };
  for (const TCaso& c : casos) {
    TCarpetaTemporal t;
    const auto conRaiz = [&t](const std::optional<std::string>& v) -> std::optional<std::string> {
      if (!v || v->rfind("{t}", 0) != 0) return v;
      return t.Ruta() + v->substr(3);
    };
    TVariable casa("HOME", t / "casa");
    TVariable config("XDG_CONFIG_HOME", conRaiz(c.config));
    TVariable estado("XDG_STATE_HOME", conRaiz(c.estado));
    const TUbicacion u = UbicacionPara(ArbolInstalado(t));
    EXPECT_TRUE(u.instalado);
    EXPECT_EQ(u.configuracion, t / c.esperadoConfig);
    EXPECT_EQ(u.estado, t / c.esperadoEstado);
    EXPECT_EQ(u.prefijo, t / "usr/");
    EXPECT_EQ(u.herramientas, t / "usr/lib/fidentes/");
    EXPECT_EQ(u.plantillaConfigDb, t / "usr/share/fidentes/Config.db");
    EXPECT_FALSE(fs::exists(t / "casa")) << "deciding writes nothing";
  }
}

TEST(Carpetas, UnaCarpetaPropiaGuardaTodoJuntoAlPrograma) {
  TCarpetaTemporal t;
  fs::create_directories(t / "bin");  // a bin/ without the template is no installed tree
  for (const std::string& carpeta : {t.Ruta(), t / "bin", t / "bin/"}) {
    const TUbicacion u = UbicacionPara(carpeta);
    const std::string conSeparador = carpeta.back() == '/' ? carpeta : carpeta + "/";
    EXPECT_FALSE(u.instalado) << carpeta;
    EXPECT_EQ(u.configuracion, conSeparador);
    EXPECT_EQ(u.estado, conSeparador);
    EXPECT_EQ(u.herramientas, conSeparador);
    EXPECT_EQ(u.plantillaConfigDb, "");
  }
}

TEST(Carpetas, UnaCarpetaQueNoSePuedeEscribirNoGuardaNadaAhi) {
  if (::geteuid() == 0) GTEST_SKIP() << "root escribe en cualquier carpeta";
  TCarpetaTemporal t;
  fs::create_directories(t / "opt");
  fs::permissions(t / "opt", fs::perms(0555));
  TVariable casa("HOME", t / "casa");
  TVariable config("XDG_CONFIG_HOME", std::nullopt);
  const TUbicacion u = UbicacionPara(t / "opt");
  fs::permissions(t / "opt", fs::perms(0755));
  EXPECT_TRUE(u.instalado);
  EXPECT_EQ(u.configuracion, t / "casa/.config/fidentes/");
  EXPECT_EQ(u.herramientas, t / "opt/");
  EXPECT_EQ(u.plantillaConfigDb, "");
}

TEST(Carpetas, LaPlantillaSeCopiaUnaVezYLaCopiaEsDelUsuario) {
  TCarpetaTemporal t;
  TVariable config("XDG_CONFIG_HOME", t / "xdg");
  const TUbicacion u = UbicacionPara(ArbolInstalado(t));
  const std::string destino = u.configuracion + "Config.db";
  ASSERT_TRUE(CopiarPlantillaConfigDb(u, destino));
  EXPECT_EQ(LeerArchivo(destino), "plantilla");
  EXPECT_TRUE((fs::status(destino).permissions() & fs::perms::owner_write) != fs::perms::none);
  // The user's stations are never replaced by the empty template.
  EscribirArchivo(destino, "estaciones del usuario");
  EXPECT_TRUE(CopiarPlantillaConfigDb(u, destino));
  EXPECT_EQ(LeerArchivo(destino), "estaciones del usuario");
  // Without a template nothing is made up.
  EXPECT_FALSE(CopiarPlantillaConfigDb(UbicacionPara(t / "xdg"), t / "otra/Config.db"));
  EXPECT_FALSE(fs::exists(t / "otra"));
}

TEST(Carpetas, ElProgramaDePruebaNoEstaInstalado) {
  // Tests run in a private program folder: every file stays there, as in the build tree.
  EXPECT_FALSE(ProgramaInstalado());
  EXPECT_EQ(CarpetaDeArchivos(TArchivosDe::Configuracion), CarpetaDelPrograma());
  EXPECT_EQ(CarpetaDeArchivos(TArchivosDe::Estado), CarpetaDelPrograma());
  EXPECT_FALSE(EnCarpetaDelPaquete(CarpetaDelPrograma() + "fidentes"));
}
