#pragma once
// A real HTTP or HTTPS server on 127.0.0.1 for the update tests (Python's http.server, with a
// certificate authority and a server certificate made by openssl for this test), and 7z
// archives written with libarchive.
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "ServidorPython.h"
#include "TestSupport.h"
#include "update/NvoHttp.h"

class TServidorPrueba {
 public:
  explicit TServidorPrueba(bool https = true);
  ~TServidorPrueba();

  int Puerto() const { return servidor_->Puerto(); }
  std::string Base() const;  // "https://127.0.0.1:<port>/"
  // Base() + "mudo/": every request under it is taken and never answered.
  std::string BaseMuda() const { return Base() + "mudo/"; }
  std::string CA() const { return carpeta_ / "ca.pem"; }        // signed the server's certificate
  std::string OtraCA() const { return carpeta_ / "otra.pem"; }  // signed nothing
  TOpcionesHttp Opciones() const;                               // trusting CA()
  // A file served at Base() + ruta.
  void Publicar(const std::string& ruta, const std::string& contenido);
  std::string RutaPublicada(const std::string& ruta) const;
  // The catalogue answered for a program and version.
  void Catalogo(const std::string& programa, int version, const std::string& json);
  // The requests received so far: "<path>\t<User-Agent>".
  std::vector<std::string> Peticiones() const;

 private:
  TCarpetaTemporal carpeta_;
  std::unique_ptr<TServidorPython> servidor_;
  bool https_;
};

// A port on 127.0.0.1 where nothing listens.
int PuertoCerrado();

// A port on 127.0.0.1 that never answers a connection: it listens, but its queue is full and
// never accepted, so new connections hang as with a host that drops everything.
class TPuertoMudo {
 public:
  TPuertoMudo();
  ~TPuertoMudo();
  int Puerto() const { return puerto_; }

 private:
  int escucha_ = -1;
  std::vector<int> llenos_;
  int puerto_ = 0;
};

// Threads the test process has now (/proc/self/task).
int HilosEnElProceso();
// Turns the event loop until the condition holds; false when `ms` pass first.
bool CumpleAntesDe(const std::function<bool()>& condicion, int ms);

struct TEntrada7z {
  std::string nombre;
  std::string contenido = "";
  std::string enlace = "";  // a symbolic link to this target when not empty
  bool carpeta = false;
};
void Crear7z(const std::string& ruta, const std::vector<TEntrada7z>& entradas);

// The names in a folder, recursively, relative to it, sorted.

// A file carrying a version marker, as a build of the program does; written at run time so no
// test program carries the text itself.
std::string ConVersion(const std::string& version, const std::string& resto = "");
// A catalogue record without program fields, and the catalogue the service answers.
nlohmann::json RegistroDeArchivo(const std::string& archivo, const std::string& version,
                                 const std::string& ubicacion, const std::string& destino);
std::string Catalogo(const std::vector<nlohmann::json>& registros);
