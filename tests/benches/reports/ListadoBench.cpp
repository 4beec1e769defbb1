// Lists a busy month (about 45,000 report rows, announcements included) through the program's
// own listing code, and the same statement through the mariadb client; prints both times,
// their ratio and the program's peak memory.
#include <sys/resource.h>

#include <QCoreApplication>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>

#include "ReportesPrueba.h"
#include "TestSupport.h"
#include "db/NvoDBUtils.h"
#include "reports/FidentesListado.h"

namespace {
double Segundos(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}
}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  std::unique_ptr<TZConnection> con(ConexionPrueba());
  DropBDReportes(con.get(), 2024);
  CrearTablaReportes(con.get(), 2024, 3);
  CrearTablaReportes(con.get(), 2024, 4);

  // 31 days × 1452 items: blocks of spots and songs with gaps that become announcements.
  std::vector<TFilaReporte> filas;
  for (int dia = 1; dia <= 31; ++dia) {
    double t = 0;
    for (int i = 0; i < 1452; ++i) {
      const int tipo = (i % 6 < 3) ? 2 : (i % 6 == 3 ? 1 : (i % 6 == 4 ? 4 : 6));
      const double largo = tipo == 2 ? 30 : 40;
      TFilaReporte f{EncodeDateTime(2024, 3, dia, 0, 0, 0) + t / 86400.0, largo, tipo,
                     tipo == 2 ? "CLI" + std::to_string(i % 50) : "", "Titulo " + std::to_string(i)};
      filas.push_back(f);
      t += largo + (i % 7 == 0 ? 6 : 0);
    }
  }
  InsertarReportes(con.get(), filas);
  printf("filas en el servidor: %zu\n", filas.size());

  TFiltrosListado f;
  f.desde = EncodeDate(2024, 3, 1);
  f.hasta = EncodeDate(2024, 3, 31);
  f.comerciales = f.otros = f.locuciones = true;
  TCuentaReportes cuenta;
  cuenta.contrasena = "31ago64";
  TMemTable mem;

  double mejorPrograma = 1e9;
  for (int i = 0; i < 3; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    if (ListarReportes(f, true, [] { return CabinaPrueba(); }, cuenta, &mem) !=
        TResultadoListado::Listo) {
      fprintf(stderr, "el listado falló\n");
      return 1;
    }
    mejorPrograma = std::min(mejorPrograma, Segundos(t0));
  }
  printf("filas listadas (con locuciones): %d\n", mem.RecordCount());

  TCarpetaTemporal tmp;
  {
    std::ofstream sql(tmp / "listado.sql");
    sql << SentenciaListado(f, TablasDelRango(f)) << ";\n";
  }
  const std::string cliente = "mariadb -h " + MysqlHost() + " -P " + std::to_string(MysqlPort()) +
                              " -unorvo -p31ago64 --batch < " + Citar(tmp / "listado.sql") +
                              " > /dev/null";
  double mejorCliente = 1e9;
  for (int i = 0; i < 3; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    if (Ejecutar(cliente) != 0) {
      fprintf(stderr, "el cliente mariadb falló\n");
      return 1;
    }
    mejorCliente = std::min(mejorCliente, Segundos(t0));
  }
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  printf("programa (listado + locuciones): %.3f s\n", mejorPrograma);
  printf("cliente mariadb (misma sentencia): %.3f s\n", mejorCliente);
  printf("razón programa/cliente: %.2f (meta: <= 1.5)\n", mejorPrograma / mejorCliente);
  printf("memoria pico del programa: %.1f MB\n", ru.ru_maxrss / 1024.0);
  return 0;
}
