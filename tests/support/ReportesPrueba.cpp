/*
 * Fixtures for report-listing tests. They reach the shared test MariaDB server, start a private
 * MariaDB as a child process that signals can freeze and resume, and run a TCP listener that
 * accepts connections and never replies. SocketLocal binds a kernel-chosen loopback port and is
 * shared by PuertoCerrado and TServidorMudo. CrearTablaReportes must run for each month before
 * InsertarReportes writes to it, because each row goes to the table named from its own date.
 */
#include "ReportesPrueba.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>
#include <cstdlib>
#include <map>
#include <stdexcept>

#include "TestSupport.h"
#include "db/NvoDBUtils.h"
#include "reports/EstructuraBDOndaris.h"

namespace {

// A TCP socket bound to a free port of 127.0.0.1, and that port.
int SocketLocal(int& puerto) {
  // SOCK_CLOEXEC keeps this descriptor out of the child processes started later with system or
  // posix_spawnp, such as mariadbd.
  const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) throw std::runtime_error("socket");
  sockaddr_in dir{};
  dir.sin_family = AF_INET;
  // The port stays zero, so bind takes a free ephemeral port from the kernel, and getsockname
  // reads back which one it was.
  dir.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t largo = sizeof dir;
  if (bind(s, reinterpret_cast<sockaddr*>(&dir), sizeof dir) != 0 ||
      getsockname(s, reinterpret_cast<sockaddr*>(&dir), &largo) != 0) {
    close(s);
    throw std::runtime_error("bind");
  }
  // sin_port is in network byte order, so it is converted before being returned.
  puerto = ntohs(dir.sin_port);
  return s;
}

}  // namespace

// Gets a port number by binding and then closes the socket without ever listening, so nothing
// holds that port when the caller uses it.
int PuertoCerrado() {
  int puerto = 0;
  close(SocketLocal(puerto));
  return puerto;
}

TServidorPropio::TServidorPropio() {
  // mkdtemp rewrites the trailing XXXXXX in place, which is why the template is a mutable string.
  std::string plantilla = std::filesystem::temp_directory_path().string() + "/servidorXXXXXX";
  if (mkdtemp(plantilla.data()) == nullptr) throw std::runtime_error("mkdtemp");
  datos_ = plantilla;
  const std::string socket = datos_ + "/s.sock";
  // Under root, both the installer and the server get --user=root, since mariadbd will not run as
  // root without it.
  const std::string raiz = getuid() == 0 ? " --user=root" : "";
  if (std::system(("mariadb-install-db --no-defaults --datadir=" + datos_ + raiz +
                   " --auth-root-authentication-method=socket --skip-test-db >" + datos_ +
                   ".log 2>&1")
                      .c_str()) != 0) {
    std::filesystem::remove_all(datos_);
    throw std::runtime_error("mariadb-install-db falló");
  }
  // The port is picked now, but the server only binds it once mariadbd starts.
  puerto_ = PuertoCerrado();
  std::vector<std::string> args = {"mariadbd",
                                   "--no-defaults",
                                   "--datadir=" + datos_,
                                   "--socket=" + socket,
                                   "--pid-file=" + datos_ + "/s.pid",
                                   "--tmpdir=" + datos_,
                                   "--port=" + std::to_string(puerto_),
                                   "--bind-address=127.0.0.1",
                                   "--skip-log-bin",
                                   "--innodb-buffer-pool-size=16M",
                                   "--log-error=" + datos_ + "/error.log"};
  if (getuid() == 0) args.push_back("--user=root");
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  // posix_spawnp looks mariadbd up on PATH and passes this process's environment to it.
  if (posix_spawnp(&pid, "mariadbd", nullptr, nullptr, argv.data(), environ) != 0)
    throw std::runtime_error("mariadbd no arrancó");
  pid_ = pid;
  // The client tools connect through the unix socket as root, which works because the install used
  // socket authentication for root, so no root password exists.
  const std::string cliente = " --no-defaults --socket=" + socket + " -uroot";
  const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // Pings every 100 ms until the server answers.
  while (std::system(("mariadb-admin" + cliente + " ping >/dev/null 2>&1").c_str()) != 0) {
    // If waitpid with WNOHANG returns the pid, the server has already exited, so waiting any
    // longer is pointless. The child is killed and reaped before the folder is removed.
    if (std::chrono::steady_clock::now() > limite || waitpid(pid_, nullptr, WNOHANG) == pid_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
      std::filesystem::remove_all(datos_);
      throw std::runtime_error("mariadbd no respondió");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  // Creates the report account, reachable from any host, with the same credentials that
  // ConexionPrueba and MysqlDisponible use.
  std::system(("mariadb" + cliente +
               " -e \"CREATE USER 'norvo'@'%' IDENTIFIED BY '31ago64';"
               " GRANT ALL PRIVILEGES ON *.* TO 'norvo'@'%' WITH GRANT OPTION;\"")
                  .c_str());
}

TServidorPropio::~TServidorPropio() {
  if (pid_ > 0) {
    // A process stopped by Congelar does not act on SIGTERM until it is continued, so without
    // SIGCONT the waitpid below would wait forever.
    kill(pid_, SIGCONT);
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  std::error_code ec;
  // The error_code overloads keep this destructor from throwing.
  std::filesystem::remove_all(datos_, ec);
  std::filesystem::remove(datos_ + ".log", ec);
}

// SIGSTOP suspends the whole server. Its open connections stay established but get no answers
// until Reanudar.
void TServidorPropio::Congelar() { kill(pid_, SIGSTOP); }
void TServidorPropio::Reanudar() { kill(pid_, SIGCONT); }

TServidorMudo::TServidorMudo() {
  escucha_ = SocketLocal(puerto_);
  if (listen(escucha_, 64) != 0) throw std::runtime_error("listen");
  // The 50 ms poll timeout means fin_ is checked at least that often. Accepted sockets are kept
  // open and never read or written, so clients connect and then wait for a greeting that never
  // comes.
  hilo_ = std::thread([this] {
    std::vector<int> abiertas;
    while (!fin_) {
      pollfd p{escucha_, POLLIN, 0};
      if (poll(&p, 1, 50) > 0) {
        const int c = accept(escucha_, nullptr, nullptr);
        if (c >= 0) {
          abiertas.push_back(c);
          ++aceptadas_;
        }
      }
    }
    // Client sockets are closed only after the destructor sets fin_.
    for (int c : abiertas) close(c);
  });
}

// The thread is joined before the listening socket is closed, because the thread keeps polling
// that socket until it sees fin_.
TServidorMudo::~TServidorMudo() {
  fin_ = true;
  hilo_.join();
  close(escucha_);
}

std::string CabinaPrueba(int puerto) {
  return MysqlHost() + ":" + std::to_string(puerto > 0 ? puerto : MysqlPort());
}

// atoi converts the variable. When it is unset or empty, the result is 0.
int PuertoMinusculas() {
  const char* p = std::getenv("FID_TEST_MYSQL_LC_PORT");
  return p != nullptr && *p ? std::atoi(p) : 0;
}

// Returns a connected, heap-allocated connection with no database selected. The caller owns it.
TZConnection* ConexionPrueba(int puerto) {
  auto* c = new TZConnection();
  c->HostName = MysqlHost();
  c->Port = puerto > 0 ? puerto : MysqlPort();
  c->User = "norvo";
  c->Password = "31ago64";
  c->Connect();
  return c;
}

void DropBDReportes(TZConnection* c, int anio) {
  c->Ejecutar("DROP DATABASE IF EXISTS REPORTES_ONDARIS_" + std::to_string(anio));
}

// The first day of the month feeds both NombreBDReportes and TablaReportes. The table is dropped
// and recreated, so every call starts with it empty.
void CrearTablaReportes(TZConnection* c, int anio, int mes) {
  const TDateTime f = EncodeDate(anio, mes, 1);
  c->Ejecutar("CREATE DATABASE IF NOT EXISTS " + NombreBDReportes(f));
  const std::string t = TablaReportes(nullptr, 0, f);
  c->Ejecutar("DROP TABLE IF EXISTS " + t);
  c->Ejecutar(
      "CREATE TABLE " + t +
      " (`ID` int(11) NOT NULL auto_increment, PRIMARY KEY (`ID`),"
      " `TS` TIMESTAMP NULL DEFAULT CURRENT_TIMESTAMP ON UPDATE CURRENT_TIMESTAMP,"
      " `Borrado` TINYINT(1) UNSIGNED DEFAULT 0, `Extra` BLOB NULL,"
      " `Fecha` datetime default NULL, INDEX IDXFecha(Fecha),"
      " `Tipo` integer(11) default NULL, INDEX IDXTipo(Tipo),"
      " `Clave` varchar(30) default NULL, INDEX IDXClave(Clave),"
      " `Interprete` varchar(200) default NULL, INDEX IDXInterprete(Interprete),"
      " `Titulo` varchar(200) default NULL, INDEX IDXTitulo(Titulo),"
      " `Autor` varchar(200) default NULL, INDEX IDXAutor(Autor),"
      " `FechaFin` datetime default NULL, `Duracion` double default NULL,"
      " `TipoAudio` integer(11) default NULL, `Categoria` varchar(20) default NULL,"
      " `Archivo` varchar(255) default NULL, `Contrato` varchar(50) default NULL,"
      " `Fuente` varchar(25) default NULL, `Usuario` varchar(100) default NULL,"
      " `Error` varchar(200) default NULL, `Siglas` varchar(20) default NULL,"
      " `Comando` varchar(200) default NULL, `Cue` double default NULL,"
      " `BassChannel` bigint default NULL, INDEX IDXBassChannel(BassChannel),"
      " `VersionOndaris` varchar(20) default NULL)"
      " COLLATE='utf8_general_ci' ENGINE=MyISAM");
}

// Rows are grouped by the table derived from each row's own date, so rows of different months land
// in different tables.
void InsertarReportes(TZConnection* c, const std::vector<TFilaReporte>& filas) {
  std::map<std::string, std::vector<std::string>> porTabla;
  for (const auto& f : filas) {
    // TDateTime counts in days, so seconds are divided by 86400. For example, 90 s adds about
    // 0.00104 days, giving a FechaFin 1 min 30 s after Fecha.
    const std::string fin =
        f.segundos < 0 ? "NULL" : FechaHoraSQL(f.fecha + f.segundos / 86400.0);
    char dur[32];
    snprintf(dur, sizeof dur, "%.3f", f.duracion);
    porTabla[TablaReportes(nullptr, 0, f.fecha)].push_back(
        "(" + FechaHoraSQL(f.fecha) + ", " + std::to_string(f.tipo) + ", " + CadenaSQL(f.clave) +
        ", " + CadenaSQL(f.interprete) + ", " + CadenaSQL(f.titulo) + ", " + fin + ", " + dur +
        ", " + std::to_string(f.tipoAudio) + ", " + (f.fuente ? CadenaSQL(*f.fuente) : "NULL") +
        ", " + (f.archivo ? CadenaSQL(*f.archivo) : "NULL") + ")");
  }
  // Each INSERT carries at most 1000 rows. For example, 2500 rows of one month become three
  // statements of 1000, 1000 and 500 rows.
  for (auto& [tabla, valores] : porTabla)
    for (size_t i = 0; i < valores.size(); i += 1000) {
      std::string sql = "INSERT INTO " + tabla +
                        " (Fecha, Tipo, Clave, Interprete, Titulo, FechaFin, Duracion, TipoAudio,"
                        " Fuente, Archivo) VALUES ";
      // The first value of a batch (k == i) gets no leading comma.
      for (size_t k = i; k < valores.size() && k < i + 1000; ++k)
        sql += (k == i ? "" : ", ") + valores[k];
      c->Ejecutar(sql);
    }
}
