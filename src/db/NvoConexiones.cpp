/*
 * Keeps the process-wide default connection and opens MySQL connections from a "host[:port]" text.
 * DireccionServidor splits that text into host and port and accepts bracketed IPv6. NuevaConeccion
 * builds fresh TZConnection objects from the result and retries until one connects, the attempts
 * run out or the deadline passes. ConectarMySQL reconfigures an existing connection and reconnects
 * only when a setting changed or the connection is down. On the main thread of a running Qt
 * application, the blocking connect runs on a TTrabajador worker while a local event loop keeps
 * the window painting.
 */
#include "db/NvoConexiones.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <algorithm>
#include <chrono>
#include <exception>
#include <memory>

#include "common/NvoHilos.h"
#include "common/NvoTexto.h"
#include "common/NvoTrabajador.h"
#include "diag/NvoDebugUtils.h"

namespace {
// Not owned here: SetDefaultConnection swaps the pointer without freeing the old one.
TZConnection* gDefaultConnection = nullptr;
}

TZConnection* DefaultConnection() { return gDefaultConnection; }
void SetDefaultConnection(TZConnection* conexion) { gDefaultConnection = conexion; }

// Examples: "[::1]:3307" gives host ::1 and port 3307, and "db:3310" gives host db and port 3310.
// "fe80::1" has more than one colon and no brackets, so it is taken whole as the host, and the
// port keeps the value TDireccionServidor starts with.
TDireccionServidor DireccionServidor(const std::string& direccion) {
  TDireccionServidor r;
  const std::string t = Trim(direccion);
  std::string puerto;
  bool hayPuerto = false;
  const size_t dosPuntos = t.find(':');
  if (!t.empty() && t[0] == '[') {
    const size_t cierre = t.find(']');
    // A missing ']' ends parsing at once, with valida false and an empty host.
    if (cierre == std::string::npos) {
      r.valida = false;
      return r;
    }
    r.host = t.substr(1, cierre - 1);
    const std::string resto = t.substr(cierre + 1);
    if (!resto.empty()) {
      if (resto[0] != ':') r.valida = false;
      hayPuerto = true;
      puerto = resto.substr(1);
    }
  } else if (dosPuntos != std::string::npos && t.find(':', dosPuntos + 1) == std::string::npos) {
    r.host = Trim(t.substr(0, dosPuntos));
    hayPuerto = true;
    puerto = Trim(t.substr(dosPuntos + 1));
  } else {
    r.host = t;  // a name, an IPv4 address or a bare IPv6 address
  }
  long long n = 0;
  // The port must be digits only, at most five of them, and within 1..65535; "0" or "70000" marks
  // the address invalid.
  if (hayPuerto && SoloDigitos(puerto) && puerto.size() <= 5 && TryStrToInt(puerto, n) && n >= 1 &&
      n <= 65535)
    r.puerto = static_cast<int>(n);
  else if (hayPuerto)
    r.valida = false;
  if (r.host.empty() || SameText(r.host, "localhost")) r.host = "127.0.0.1";
  return r;
}

std::string DireccionDe(const TZConnection* conexion) {
  // This is the inverse of DireccionServidor: a host containing a colon is bracketed and port 3306
  // is left out, so ::1 on 3307 gives "[::1]:3307", which parses back the same.
  const std::string host = conexion->HostName.find(':') != std::string::npos
                               ? "[" + conexion->HostName + "]"
                               : conexion->HostName;
  return conexion->Port == 3306 ? host : host + ":" + std::to_string(conexion->Port);
}

namespace {

// Connects on a worker thread while the main thread goes on painting (input stays queued
// until the attempt ends); elsewhere, and without an application, it simply blocks.
void ConectarSinCongelar(TZConnection* c) {
  if (QCoreApplication::instance() == nullptr || !EsHiloPrincipal()) {
    c->Connect();
    return;
  }
  QEventLoop espera;
  std::exception_ptr error;
  {
    // A connection attempt cannot be cut short: the owner's end waits for it, also when the
    // loop is left early (the application quitting).
    TTrabajador intento([c, &error, &espera](const std::atomic<bool>&) {
      try {
        c->Connect();
      } catch (...) {
        error = std::current_exception();
      }
      // The quit is posted through the queue, so it waits in the main thread's queue even when the
      // worker ends before exec starts, and the loop cannot miss it.
      QMetaObject::invokeMethod(&espera, &QEventLoop::quit, Qt::QueuedConnection);
    });
    espera.exec(QEventLoop::ExcludeUserInputEvents);
  }
  // The exception is rethrown on the calling thread after the worker is done, so the caller sees
  // exactly what Connect raised.
  if (error) std::rethrow_exception(error);
}

}  // namespace

// Tries up to 11 fresh connections and returns the first one that connects, which the caller then
// owns, or nullptr. A segundos of zero or less means no deadline and leaves ConnectTimeout
// untouched.
TZConnection* NuevaConeccion(const std::string& direccion, const std::string& baseDeDatos,
                             const std::string& usuario, const std::string& contrasena,
                             int segundos, int segundosLectura) {
  using Reloj = std::chrono::steady_clock;
  const TDireccionServidor d = DireccionServidor(direccion);
  const Reloj::time_point limite = Reloj::now() + std::chrono::seconds(segundos);
  for (int intento = 0; intento < 11; ++intento) {
    auto c = std::make_unique<TZConnection>();
    try {
      if (!d.valida) throw EZSQLException("Dirección de servidor no válida: " + direccion);
      c->User = usuario;
      c->Password = contrasena;
      c->HostName = d.host;
      c->Database = baseDeDatos;
      c->Protocol = "mysql-5";
      c->Port = d.puerto;
      c->ReadTimeout = segundosLectura;
      if (segundos > 0) {
        // The client library counts whole seconds: what is left of the time, rounded up.
        const auto resta =
            std::chrono::duration_cast<std::chrono::milliseconds>(limite - Reloj::now());
        // Example: 2300 ms left gives (2300+999)/1000 = 3 s, while an overrun of -500 ms gives 0,
        // which is raised to 1.
        c->ConnectTimeout = std::max(1, static_cast<int>((resta.count() + 999) / 1000));
      }
      ConectarSinCongelar(c.get());
      return c.release();
    } catch (const std::exception& e) {
      // The line keeps the unit name it always had: log readers search for it.
      EscribirLog("NvoDBUtils.NuevaConeccion: Error al conectarse(" + std::to_string(intento) +
                      ") -> " + NombreDeClase(e) + ": " + e.what(),
                  -1, true, false);
    }
    // An invalid address is tried and logged once, not 11 times.
    if (!d.valida || (segundos > 0 && Reloj::now() >= limite)) break;
  }
  return nullptr;
}

// The host is compared without case, and user and password are compared exactly. Errors are
// appended to errores, which is never cleared here.
bool ConectarMySQL(TZConnection* conexion, const std::string& host, const std::string& baseDeDatos,
                   std::string& errores, const std::string& contrasena,
                   const std::string& usuario) {
  const TDireccionServidor dir = DireccionServidor(host);
  bool cambio = false;
  if (!SameText(conexion->HostName, dir.host) || conexion->Port != dir.puerto) {
    conexion->HostName = dir.host;
    conexion->Port = dir.puerto;
    cambio = true;
  }
  if (!SameText(conexion->Database, baseDeDatos)) {
    conexion->Database = baseDeDatos;
    cambio = true;
  }
  if (conexion->User != usuario) {
    conexion->User = usuario;
    cambio = true;
  }
  if (conexion->Password != contrasena) {
    conexion->Password = contrasena;
    cambio = true;
  }
  if (!SameText(conexion->Protocol, "mysql-5")) {
    conexion->Protocol = "mysql-5";
    cambio = true;
  }
  if (!cambio && conexion->Connected()) return true;
  try {
    // Disconnecting first makes changed settings take effect on a new session.
    conexion->Disconnect();
    conexion->Connect();
    return true;
  } catch (const std::exception& e) {
    errores += e.what();
    return false;
  }
}
