// The unpacked package cuts proofs with its own tool from lib/fidentes/, the INI's default when
// installed, on the test server's reports and recordings made here.
#include <gtest/gtest.h>

#include <filesystem>

#include "PaquetePrueba.h"
#include "ReportesPrueba.h"
#include "common/NvoIni.h"
#include "common/NvoUtils.h"
#include "db/ConexionSQL.h"

namespace fs = std::filesystem;

namespace {
TDateTime F(int y, int m, int d, int h, int n, int s) { return EncodeDateTime(y, m, d, h, n, s); }
}  // namespace

TEST_F(Paquete, GeneraConLaHerramientaDelPaquete) {
  ASSERT_TRUE(MysqlDisponible());
  std::unique_ptr<TZConnection> con(ConexionPrueba());
  DropBDReportes(con.get(), 2024);
  CrearTablaReportes(con.get(), 2024, 3);
  InsertarReportes(con.get(), {{F(2024, 3, 15, 10, 1, 0), 20, 2, "PEPSI", "Spot 1"},
                               {F(2024, 3, 15, 10, 2, 0), 20, 2, "PEPSI", "Spot 2"}});
  TCarpetaTemporal t, raiz;
  ASSERT_TRUE(Desempacar(raiz.Ruta()));
  CrearCarpetas(t / "logger/2024 03");
  CrearAudio(t / "logger/2024 03/20240315_100000.m4a", 180, {65, 125});
  const std::string casa = t / "casa";
  fs::create_directories(casa);
  const std::vector<std::string> antes = Huella(raiz.Ruta());

  // First start copies the empty Config.db; the station goes into the user's copy.
  TSalida r = Correr(raiz.Ruta(), casa, "",
                     "listar --estacion Uno --desde 2024-03-15 "
                     "--hasta 2024-03-15 --comerciales");
  ASSERT_EQ(r.errores, "No existe la estación Uno.\n");
  ASSERT_EQ(Ejecutar("sqlite3 " + Citar(casa + "/.config/fidentes/Config.db") +
                     " \"INSERT INTO Estaciones (Nombre, CabinaIP, RutaAuralog) VALUES ('Uno', '" +
                     CabinaPrueba() + "', '" + t / "logger" + "')\""),
            0);

  r = Correr(raiz.Ruta(), casa, "",
             "generar --estacion Uno --desde 2024-03-15 --hasta 2024-03-15 --comerciales "
             "--segundos 2 --salida " +
                 Citar(t / "fidentes"));
  EXPECT_EQ(r.estado, 0) << r.salida << r.errores;
  EXPECT_EQ(Contenido(t / "fidentes").size(), 2u) << r.salida;
  for (const std::string& p : Contenido(t / "fidentes"))
    EXPECT_NEAR(DuracionFfprobe(t / ("fidentes/" + p)), 24, 0.5) << p;
  // The tool's default, written back to the user's INI, is the package's private copy.
  EXPECT_EQ(TIniFile(casa + "/.config/fidentes/fidentes.ini").ReadString("MP4BOX", "EXEPATH", ""),
            raiz / "usr/lib/fidentes/mp4box");
  EXPECT_EQ(Huella(raiz.Ruta()), antes);
  DropBDReportes(con.get(), 2024);
}
