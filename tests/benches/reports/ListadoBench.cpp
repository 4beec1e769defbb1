// Lists a busy month (about 45,000 report rows, announcements included) through the program's
// own listing code, and the same statement through the mariadb client; prints both times,
// their ratio and the program's peak memory. With --anio it lists a whole year (twelve month
// tables of 45,000 rows) as well, and prints how the year scales against the month.
#include <sys/resource.h>

#include <QCoreApplication>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>

#include "MesDeReportes.h"
#include "ReportesPrueba.h"
#include "TestSupport.h"
#include "db/NvoDBUtils.h"
#include "reports/FidentesListado.h"

namespace {
double Segundos(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

struct TMedida {
  double programa = 1e9, cliente = 1e9;
  int filas = 0;
};

// Best of `veces` runs of the program's listing and of the client on the same statement.
bool Medir(TZConnection* con, const TFiltrosListado& f, int veces, TMedida* m) {
  TCuentaReportes cuenta;
  cuenta.contrasena = "31ago64";
  for (int i = 0; i < veces; ++i) {
    TMemTable mem;
    const auto t0 = std::chrono::steady_clock::now();
    if (ListarReportes(f, true, [] { return CabinaPrueba(); }, cuenta, &mem) !=
        TResultadoListado::Listo) {
      fprintf(stderr, "el listado falló\n");
      return false;
    }
    m->programa = std::min(m->programa, Segundos(t0));
    m->filas = mem.RecordCount();
  }
  TCarpetaTemporal tmp;
  {
    std::ofstream sql(tmp / "listado.sql");
    sql << SentenciaListado(f, TablasExistentes(con, TablasDelRango(f))) << ";\n";
  }
  const std::string cliente = "mariadb -h " + MysqlHost() + " -P " + std::to_string(MysqlPort()) +
                              " -unorvo -p31ago64 --batch < " + Citar(tmp / "listado.sql") +
                              " > /dev/null";
  for (int i = 0; i < veces; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    if (Ejecutar(cliente) != 0) {
      fprintf(stderr, "el cliente mariadb falló\n");
      return false;
    }
    m->cliente = std::min(m->cliente, Segundos(t0));
  }
  return true;
}

TFiltrosListado Filtros(TDateTime desde, TDateTime hasta) {
  TFiltrosListado f;
  f.desde = desde;
  f.hasta = hasta;
  f.comerciales = f.otros = f.locuciones = true;
  return f;
}

double MbPico() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_maxrss / 1024.0;
}
}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const bool anio = argc > 1 && std::strcmp(argv[1], "--anio") == 0;
  printf("memoria al empezar: %.1f MB\n", MbPico());
  std::unique_ptr<TZConnection> con(ConexionPrueba());
  DropBDReportes(con.get(), 2024);
  DropBDReportes(con.get(), 2023);
  size_t total = 0;
  if (anio) {
    for (int mes = 1; mes <= 12; ++mes) {
      CrearTablaReportes(con.get(), 2024, mes);
      const auto filas = FilasDelMes(2024, mes, 45000, true);
      InsertarReportes(con.get(), filas);
      total += filas.size();
    }
  } else {
    CrearTablaReportes(con.get(), 2024, 3);
    CrearTablaReportes(con.get(), 2024, 4);
    const auto filas = FilasDelMes(2024, 3, 31 * 1452);
    InsertarReportes(con.get(), filas);
    total = filas.size();
  }
  printf("filas en el servidor: %zu\n", total);

  TMedida mes;
  if (!Medir(con.get(), Filtros(EncodeDate(2024, 3, 1), EncodeDate(2024, 3, 31)), 3, &mes)) return 1;
  printf("mes: %d filas listadas (con locuciones)\n", mes.filas);
  printf("mes, programa (listado + locuciones): %.3f s\n", mes.programa);
  printf("mes, cliente mariadb (misma sentencia): %.3f s\n", mes.cliente);
  printf("mes, razón programa/cliente: %.2f (meta: <= 1.0)\n", mes.programa / mes.cliente);
  if (!anio) {
    printf("memoria pico del programa: %.1f MB\n", MbPico());
    return 0;
  }
  TMedida ano;
  if (!Medir(con.get(), Filtros(EncodeDate(2024, 1, 1), EncodeDate(2024, 12, 31)), 2, &ano)) return 1;
  printf("año: %d filas listadas (con locuciones)\n", ano.filas);
  printf("año, programa (listado + locuciones): %.3f s\n", ano.programa);
  printf("año, cliente mariadb (misma sentencia): %.3f s\n", ano.cliente);
  printf("año, razón programa/cliente: %.2f (meta: <= 1.2)\n", ano.programa / ano.cliente);
  printf("razón año/mes del programa: %.2f (meta: <= 12.5)\n", ano.programa / mes.programa);
  printf("memoria pico del programa: %.1f MB (meta: < 300)\n", MbPico());
  return 0;
}
