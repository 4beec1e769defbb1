#include "app/FidentesConstancia.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <optional>

#include "app/ConstanciaCsv.h"
#include "app/ConstanciaPdf.h"
#include "app/FirmaDeConstancia.h"
#include "common/ArchivoNuevo.h"
#include "common/NvoArchivos.h"
#include "common/NvoProgreso.h"
#include "common/NvoTexto.h"
#include "common/NvoUtils.h"
#include "firma/Firmas.h"
#include "firma/Sellos.h"

namespace {

using fid::common::TArchivoNuevo;

// The hidden temporaries of a certificate being written: ".Constancia_XXXXXXXX.tmp". Their
// name does not grow with the final one's, so a final name too long shows as such when given.
const char kPrefijoTemporal[] = ".Constancia_";
const char kSufijoTemporal[] = ".tmp";

std::string Fallo(const std::string& ruta, int errnum) {
  return "No se pudo escribir el archivo " + ruta + MotivoDelSistema(errnum) +
         ". La constancia no se escribió.";
}

// The progress of a certificate written for the batch, in the shared window.
class TProgresoCompartido {
 public:
  explicit TProgresoCompartido(int total)
      : nivel_(IniciarProgreso(total, "Escribiendo la constancia ...", 1, false,
                               "Por favor espere ...")) {}
  ~TProgresoCompartido() { TerminarProgreso(nivel_); }
  void operator()(int hecho, int) {
    AvanzarProgreso(nivel_, hecho - hecho_);
    hecho_ = hecho;
  }

 private:
  int nivel_, hecho_ = 0;
};

}  // namespace

std::string NombreDeConstancia(const std::string& estacion, TDateTime generada) {
  // As in the proofs' names: a "/" cannot send the file elsewhere.
  return "Constancia_" + ReplaceAll(estacion, "/", "-") + "_" +
         FormatDateTime("yyyymmdd_HHnnss", generada);
}

bool EscribirConstancia(const TConstancia& c, const std::string& carpeta,
                        std::vector<std::string>& archivos, std::string& error,
                        const TAvanceConstancia& avance, const fid::app::TFirmante* firmante,
                        fid::app::TFirmaHecha* firma) {
  archivos.clear();
  const std::string dir = IncluyeSeparador(carpeta);
  const std::string base =
      dir + (c.nombre.empty() ? NombreDeConstancia(c.estacion, c.generada) : c.nombre);
  std::optional<TProgresoCompartido> ventana;
  TAvanceConstancia progreso = avance;
  if (!progreso) {
    ventana.emplace(2 * static_cast<int>(c.filas.size()));
    progreso = [&ventana](int hecho, int total) { (*ventana)(hecho, total); };
  }

  // A signature covers the CSV's exact bytes, so a signed CSV is made in memory first; the
  // stamp is asked for those bytes before any file is named.
  const bool firmada = firmante != nullptr && firmante->Firma();
  fid::app::TFirmaDeCsv firmaCsv;
  std::string textoCsv;
  std::optional<TConstancia> conFirma;
  if (firmada) {
    textoCsv = fid::app::CsvDeConstancia(c);
    try {
      firmaCsv = fid::app::FirmarCsv(textoCsv, *firmante);
    } catch (const std::exception& e) {
      error = std::string("No se pudo firmar la constancia: ") + e.what() +
              ". La constancia no se escribió.";
      return false;
    }
    if (firma) *firma = firmaCsv.hecha;
    conFirma = c;
    conFirma->huellaFirma = firmaCsv.hecha.huella;
    if (!firmaCsv.sello.empty())
      conFirma->sello = firmaCsv.hecha.sello.sello.hora + " UTC (" +
                        firmaCsv.hecha.sello.sello.autoridad + ")";
  }
  const TConstancia& pintada = conFirma ? *conFirma : c;

  // Every file whole under temporary names first; any failing leaves nothing.
  TArchivoNuevo csv, pdf, sig, tsr;
  if (csv.Crear(dir, kPrefijoTemporal, kSufijoTemporal)) {
    if (firmada)
      csv.Escribir(textoCsv);
    else
      fid::app::EscribirCsvDeConstancia(c, csv);
    csv.Cerrar();
  }
  if (csv.Error() != 0) {
    error = Fallo(base + ".csv", csv.Error());
    return false;
  }
  int e = pdf.Crear(dir, kPrefijoTemporal, kSufijoTemporal)
              ? fid::app::EscribirPdfDeConstancia(pintada, pdf, progreso)
              : pdf.Error();
  if (e == 0 && !pdf.Cerrar()) e = pdf.Error();
  if (e != 0) {
    error = Fallo(base + ".pdf", e);
    return false;
  }
  // The signature and the stamp, each with the CSV's name and its own extension.
  std::vector<std::pair<TArchivoNuevo*, std::string>> anexos;
  if (firmada) anexos.emplace_back(&sig, firmaCsv.firma);
  if (!firmaCsv.sello.empty()) anexos.emplace_back(&tsr, firmaCsv.sello);
  const auto extension = [&](const TArchivoNuevo* a) {
    return a == &sig ? std::string(fid::firma::kExtensionFirma)
                     : std::string(fid::firma::kExtensionSello);
  };
  for (auto& [archivo, bytes] : anexos) {
    if (!archivo->Crear(dir, kPrefijoTemporal, kSufijoTemporal) || !archivo->Escribir(bytes) ||
        !archivo->Cerrar()) {
      error = Fallo(base + ".csv" + extension(archivo), archivo->Error());
      return false;
    }
  }

  // Then the names: the first free set, taken without ever replacing a file, also when
  // another program names a certificate of the same second at the same time.
  constexpr int kIntentos = 1000;
  for (int n = 1; n <= kIntentos; ++n) {
    const std::string nombre = n == 1 ? base : base + "_" + std::to_string(n);
    std::vector<std::pair<TArchivoNuevo*, std::string>> todos = {{&csv, nombre + ".csv"},
                                                                 {&pdf, nombre + ".pdf"}};
    for (auto& [archivo, bytes] : anexos)
      todos.emplace_back(archivo, nombre + ".csv" + extension(archivo));
    size_t colocados = 0;
    int fallo = 0;
    for (; colocados < todos.size(); ++colocados) {
      if (!todos[colocados].first->Colocar(todos[colocados].second)) {
        fallo = todos[colocados].first->Error();
        break;
      }
    }
    if (colocados < todos.size()) {
      for (size_t i = 0; i < colocados; ++i) todos[i].first->Retirar();
      if (fallo == EEXIST) continue;
      error = Fallo(todos[colocados].second, fallo);
      return false;
    }
    archivos.clear();
    for (auto& [archivo, ruta] : todos) {
      archivo->Confirmar();
      archivos.push_back(ruta);
    }
    fid::common::SincronizarCarpeta(dir);
    return true;
  }
  error = "No se pudo escribir el archivo " + base + ".csv (ya hay " + std::to_string(kIntentos) +
          " constancias con ese nombre). La constancia no se escribió.";
  return false;
}

int LimpiarConstanciasTemporales(const std::string& carpeta) {
  const std::string prefijo = kPrefijoTemporal, sufijo = kSufijoTemporal;
  const size_t largo = prefijo.size() + 8 + sufijo.size();
  const QDir dir(QFile::decodeName(carpeta.c_str()));
  int quitados = 0;
  for (const QString& q : dir.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
    const std::string nombre = QFile::encodeName(q).toStdString();
    if (nombre.size() != largo || nombre.rfind(prefijo, 0) != 0 ||
        nombre.compare(largo - sufijo.size(), sufijo.size(), sufijo) != 0 ||
        !std::all_of(nombre.begin() + prefijo.size(), nombre.end() - sufijo.size(),
                     [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); }))
      continue;
    struct stat st {};
    const std::string ruta = IncluyeSeparador(carpeta) + nombre;
    if (lstat(ruta.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::unlink(ruta.c_str()) == 0)
      ++quitados;
  }
  return quitados;
}
