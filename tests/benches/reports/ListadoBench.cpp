// Lists a busy month (about 45,000 report rows, announcements included) through the program's
// own listing code, and the same statement through the mariadb client; prints both times,
// their ratio and the program's peak memory. With --anio it lists a whole year (twelve month
// tables of 45,000 rows, an announcement gap after nearly every item) as well, and prints how
// the year scales against the month. The whole command is measured too: `fidentes listar` run
// as a user runs it, its lines written to a file, beside the client fetching the same rows.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "AppPrueba.h"
#include "MesDeReportes.h"
#include "ReportesPrueba.h"
#include "TestSupport.h"
#include "common/NvoPrograma.h"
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

// Runs argv with standard output into `salida` and waits: its status, seconds and peak memory.
// A child's peak counts the memory of the process it was spawned from, so the bench (hundreds
// of MB by then) never spawns the program itself: it spawns a fresh copy of itself that does.
int Lanzar(char* const* argv, const char* salida, double* segundos, long* kb) {
  posix_spawn_file_actions_t acciones;
  posix_spawn_file_actions_init(&acciones);
  if (salida != nullptr)
    posix_spawn_file_actions_addopen(&acciones, 1, salida, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const auto t0 = std::chrono::steady_clock::now();
  pid_t pid = 0;
  const int e = posix_spawn(&pid, argv[0], &acciones, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&acciones);
  if (e != 0) {
    fprintf(stderr, "no se pudo iniciar %s: %s\n", argv[0], std::strerror(e));
    return -1;
  }
  int estado = 0;
  rusage ru{};
  if (wait4(pid, &estado, 0, &ru) != pid) return -1;
  *segundos = Segundos(t0);
  *kb = ru.ru_maxrss;
  return WIFEXITED(estado) ? WEXITSTATUS(estado) : -1;
}

// The fresh copy: bench_listado --medir SALIDA MEDIDA PROGRAMA ARGS... writes "seconds kB".
int Medidor(char** argv) {
  double s = 0;
  long kb = 0;
  const int r = Lanzar(argv + 4, argv[2], &s, &kb);
  std::ofstream(argv[3]) << s << ' ' << kb << '\n';
  return r;
}

// The program's `listar` as its own process, standard output into `salida`: the best of `veces`
// runs, the largest peak memory among them, and the lines it printed (header included).
struct TComando {
  double segundos = 1e9, mb = 0;
  long lineas = 0;
};

bool MedirComando(const std::vector<std::string>& args, const std::string& salida, int veces,
                  TComando* m) {
  TCarpetaTemporal tmp;
  const std::string medida = tmp / "medida";
  std::vector<std::string> todos = {RutaDelEjecutable(), "--medir", salida, medida,
                                    CarpetaBin() + "/fidentes"};
  todos.insert(todos.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : todos) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (int i = 0; i < veces; ++i) {
    double total = 0, s = 0;
    long kb = 0;
    if (Lanzar(argv.data(), nullptr, &total, &kb) != 0) {
      fprintf(stderr, "fidentes listar falló\n");
      return false;
    }
    std::ifstream(medida) >> s >> kb;
    m->segundos = std::min(m->segundos, s);
    m->mb = std::max(m->mb, kb / 1024.0);
  }
  std::ifstream f(salida, std::ios::binary);
  m->lineas = 0;
  char bloque[1 << 16];
  while (f.read(bloque, sizeof bloque) || f.gcount() > 0)
    m->lineas += std::count(bloque, bloque + f.gcount(), '\n');
  return true;
}

std::vector<std::string> ArgsListar(const std::string& config, const char* desde,
                                    const char* hasta) {
  return {"listar",      "--estacion", "Radio Bench", "--desde",  desde,     "--hasta",
          hasta,         "--comerciales", "--otros",  "--locuciones", "--config", config};
}

// A digest of the listing's bytes, to tell that a change kept every line and column.
std::string Suma(const std::string& ruta) {
  std::string s;
  Ejecutar("sha256sum < " + Citar(ruta), &s);
  return s.substr(0, 16);
}

double MbPico() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_maxrss / 1024.0;
}
}  // namespace

int main(int argc, char** argv) {
  if (argc > 4 && std::strcmp(argv[1], "--medir") == 0) return Medidor(argv);
  TEntornoDePrueba entorno;  // the program's folder (Config.db, its log) and TMPDIR apart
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

  // The whole command: fetch, announcements and printing, as a process of its own.
  TCarpetaTemporal tmp;
  const std::string config = tmp / "Config.db";
  CrearConfigDb(config, {{"Radio Bench", CabinaPrueba(), "/nada", "/nada"}});
  const std::string salida = tmp / "listado.txt";
  TComando cMes, cAno;
  if (!MedirComando(ArgsListar(config, "2024-03-01", "2024-03-31"), salida, 3, &cMes)) return 1;
  printf("mes, fidentes listar > archivo: %ld líneas, %.3f s, %.1f MB pico, suma %s\n",
         cMes.lineas, cMes.segundos, cMes.mb, Suma(salida).c_str());
  if (!MedirComando(ArgsListar(config, "2024-01-01", "2024-12-31"), salida, 2, &cAno)) return 1;
  printf("año, fidentes listar > archivo: %ld líneas, %.3f s, %.1f MB pico, suma %s\n",
         cAno.lineas, cAno.segundos, cAno.mb, Suma(salida).c_str());
  printf("año, razón fidentes listar/cliente: %.2f (meta: <= 1.2)\n", cAno.segundos / ano.cliente);
  printf("razón año/mes de fidentes listar: %.2f (meta: <= 12.5)\n",
         cAno.segundos / cMes.segundos);
  return 0;
}
