#include "proofs/CortaFidente.h"

#include <cstring>
#include <filesystem>

#include "common/NvoArchivos.h"
#include "common/NvoIni.h"
#include "common/NvoUtils.h"
#include "db/NvoDBUtils.h"
#include "diag/NvoDebugUtils.h"
#include "proofs/CorteEnProceso.h"
#include "proofs/FidenteTemporal.h"
#include "proofs/HerramientaDeCorte.h"
#include "proofs/PlanDeCorte.h"
#include "proofs/RevisionDeCortes.h"

namespace {

namespace fs = std::filesystem;

const char* const kCrLf = "\r\n";
const char* const kNoSeGenero = "Ocurrió un error al generar el archivo: ";

// One proof being cut, step by step. Each step adds its problems to the error list and answers
// whether the next one may run.
class TCorte {
 public:
  TCorte(TSesionDeCortes& sesion, const TAjustesDeCorte& ajustes, std::string& rutaFidente,
         std::vector<std::string>& errores, bool* igual = nullptr)
      : sesion_(sesion), ajustes_(ajustes), ruta_(rutaFidente), errores_(errores), igual_(igual) {}
  ~TCorte() {
    if (carpetaUnion_.empty()) return;
    if (ModoDebug() && ExisteArchivo(temporal_)) GuardaUnionDeDepuracion(temporal_);
    std::error_code ec;
    fs::remove_all(carpetaUnion_, ec);
  }
  TCorte(const TCorte&) = delete;
  TCorte& operator=(const TCorte&) = delete;

  bool Planear(const std::string& carpeta, int margen, TDateTime duracionAire, TDateTime inicio);
  bool RevisarOrigenes();
  void Cortar();
  void RevisarFidente();

 private:
  bool Error(const std::string& mensaje) {
    AgregaError(errores_, mensaje);
    return false;
  }
  std::string Cancelado() const { return "Se canceló la generación del archivo: " + ruta_; }
  bool Largo(const std::string& ruta, double& segundos);
  bool Unir();

  TSesionDeCortes& sesion_;
  const TAjustesDeCorte& ajustes_;
  std::string& ruta_;
  std::vector<std::string>& errores_;
  bool* igual_;  // keep a proof in place that holds the same bytes, and say so
  bool enProceso_ = false;
  TPlanDeCorte plan_;
  std::string a_, b_;  // the recordings holding the stretch's start and end
  std::string origen_, carpetaUnion_, temporal_;
  TFidenteTemporal nuevo_;
  int estado_ = 0;  // the tool's exit status, or kCancelado
};

// The settings and folders, the stretch and the recordings that hold its ends.
bool TCorte::Planear(const std::string& carpeta, int margen, TDateTime duracionAire,
                     TDateTime inicio) {
  if (!ExisteArchivo(ajustes_.exe))
    return Error("No se encuentra el archivo " + ajustes_.exe + ".");
  if (carpeta.empty()) return Error("No se se ha especificado la ruta de los archivos de auralog.");
  const auto sinCarpeta = [&](const std::string& c) {
    const std::string ilegible = MotivoCarpetaIlegible(c);
    return Error(ilegible.empty()
                     ? "No se encuentra la ruta de los archivos de auralog (" + c + ")."
                     : "No se puede leer la ruta de los archivos de auralog (" + c + ")" +
                           ilegible);
  };
  if (!ExisteCarpeta(carpeta) || !MotivoCarpetaIlegible(carpeta).empty())
    return sinCarpeta(carpeta);
  const std::string raiz = IncluyeSeparador(carpeta);
  const std::string carpetaMes = raiz + FormatDateTime("YYYY MM", inicio);
  if (!ExisteCarpeta(carpetaMes) || !MotivoCarpetaIlegible(carpetaMes).empty())
    return sinCarpeta(carpetaMes);

  plan_ = PlaneaCorte(inicio, duracionAire, margen);
  TDateTime inicioA = 0, inicioB = 0;
  int archivos = 0;
  a_ = sesion_.Busca(raiz, plan_.Desde(), inicioA, archivos);
  b_ = sesion_.Busca(raiz, plan_.Hasta(), inicioB, archivos);
  if (a_.empty() || b_.empty()) {
    const std::string hora = "dd/mm/yyyy HH:nn:ss";
    if (archivos > 0) {
      if (a_.empty())
        AgregaError(errores_,
                    "No se encuentra el archivo .m4a de auralog en que comienza el spot "
                    "del:" +
                        std::string(kCrLf) + "  " + FormatDateTime(hora, inicio) + " (" +
                        FormatDateTime(hora, plan_.Desde()) + ")");
      if (b_.empty())
        AgregaError(errores_,
                    "No se encuentra el archivo .m4a de auralog en que termina el spot "
                    "del:" +
                        std::string(kCrLf) + "  " + FormatDateTime(hora, inicio) + " (" +
                        FormatDateTime(hora, plan_.Hasta()) + ")");
    } else {
      AgregaError(errores_, "No se encontró ningún archivo .m4a en la ruta:" + std::string(kCrLf) +
                                "  " + carpetaMes);
    }
    return false;
  }
  ruta_ = CambiaExtension(ruta_, ExtraeExtension(a_));
  plan_.Ubicar(inicioA, inicioB);
  // The bundled tool with the default templates runs in this process: no process per proof,
  // and a crossing stretch reads only its two pieces instead of joining two whole hours.
  enProceso_ = ajustes_.EnProceso();
  return true;
}

bool TCorte::Largo(const std::string& ruta, double& segundos) {
  std::string textoError;
  segundos = sesion_.Largo(ruta, enProceso_, textoError);
  if (textoError.empty()) return true;
  return Error("Ocurrió el siguiente error al obtener la duración del archivo de auralog:" +
               std::string(kCrLf) + "  " + ruta + kCrLf + "  " + textoError +
               MotivoArchivoIlegible(ruta));
}

// The recordings are long enough for the stretch, neither is the proof itself, and A reaches
// the start of B.
bool TCorte::RevisarOrigenes() {
  const auto corta = [](const std::string& ruta, double segundos, long long necesarios,
                        const std::string& parte) {
    return "El archivo de auralog:" + std::string(kCrLf) + "  " + ruta + kCrLf +
           "  No tiene la duracion necesaria para el " + parte + " del fidente (dura " +
           std::to_string(static_cast<long long>(segundos)) + " y debe durar mas de " +
           std::to_string(necesarios) + " segundos)";
  };
  double largoA = 0, largoB = 0;
  if (!Largo(a_, largoA)) return false;
  if (plan_.segA > largoA) return Error(corta(a_, largoA, plan_.segA, "INICIO"));
  // The same recording answers the same length.
  if (b_ == a_) {
    largoB = largoA;
  } else if (!Largo(b_, largoB)) {
    return false;
  }
  if (plan_.segC > largoB) return Error(corta(b_, largoB, plan_.segC, "FIN"));

  // The proof's name is replaced at the end: it must never be a recording it is cut from.
  if (MismoArchivo(ruta_, a_) || MismoArchivo(ruta_, b_)) return Error(kNoSeGenero + ruta_);

  // The cut times count B from where A ends: a recording that stops before the next one
  // begins would slide B's audio into the place of the air that was never recorded.
  if (a_ != b_ && largoA < plan_.hastaB - 1.0)
    return Error(kNoSeGenero + ruta_ +
                 MotivoCorto(largoA - static_cast<double>(plan_.segA), plan_.Pedidos()));
  return true;
}

// Through the tool, a crossing stretch is cut from a joined copy in a private folder.
bool TCorte::Unir() {
  std::string problema;
  carpetaUnion_ = CarpetaDeUnion(problema);
  if (carpetaUnion_.empty())
    return Error("Hubo un error al crear el archivo temporal para unir dos audios:" +
                 std::string(kCrLf) + "  " + problema);
  temporal_ = carpetaUnion_ + "ArchivoTemp.mp4";
  origen_.clear();
  const int estado = EjecutaMp4Box(
      ajustes_.exe, ajustes_.cat,
      {{"%ARCHIVO_FIN%", b_}, {"%ARCHIVO_INICIO%", a_}, {"%ARCHIVO_DESTINO%", temporal_}});
  std::error_code ec;
  if (estado == kCancelado) {
    fs::remove_all(carpetaUnion_, ec);
    carpetaUnion_.clear();
    return Error(Cancelado());
  }
  if (estado > 0) fs::remove(temporal_, ec);  // what a failed join left is not trusted
  if (estado >= 0) {
    origen_ = temporal_;
    if (!ExisteArchivo(temporal_))
      AgregaError(errores_, "Hubo un error al crear el archivo temporal para unir dos audios:" +
                                std::string(kCrLf) + "  " + temporal_);
  }
  return true;
}

// The stretch into the proof's private file, in this process or by the tool.
void TCorte::Cortar() {
  origen_ = a_;
  if (a_ != b_ && !enProceso_ && !Unir()) return;  // cancelled, or no folder to join in
  // The proof is written under a private name and renamed over the old one only when whole and
  // checked: a failed cut leaves the proof an earlier certificate vouches for as it was.
  int errorSistema = 0;
  if (!nuevo_.Crear(ruta_, errorSistema)) {
    EscribirLog("CortaFidente: " + ruta_ + ": " + std::strerror(errorSistema), 0, true);
    AgregaError(errores_, kNoSeGenero + ruta_ + MotivoDelSistema(errorSistema));
    estado_ = -1;
    return;
  }
  if (enProceso_) {
    std::string problema;
    switch (
        CortaEnProceso(sesion_, a_, b_, plan_.segA, plan_.segB, nuevo_.Ruta(), ruta_, problema)) {
      case TFinDelCorte::Hecho:
        estado_ = 0;
        break;
      case TFinDelCorte::Cancelado:
        estado_ = kCancelado;
        break;
      case TFinDelCorte::Fallido:
        EscribirLog("CortaFidente: " + problema, 0, true);
        estado_ = 1;
        break;
    }
  } else {
    estado_ = EjecutaMp4Box(ajustes_.exe, ajustes_.split,
                            {{"%TIEMPOS%", plan_.Tiempos()},
                             {"%ARCHIVO_ORIGEN%", origen_},
                             {"%ARCHIVO_DESTINO%", nuevo_.Ruta()},
                             {"%RUTA_TEMP%", RaizTemporal()}});
  }
}

// What the cut gave: its failure's cause, or the proof's real audio checked and the proof put
// in place.
void TCorte::RevisarFidente() {
  if (nuevo_.Ruta().empty()) return;  // nothing was cut
  if (estado_ == kCancelado) {
    nuevo_.Quitar();
    AgregaError(errores_, Cancelado());
  } else if (estado_ < 0) {
    AgregaError(errores_, "Ocurrió un error al generar los archivos." + std::string(kCrLf) +
                              "  Revise que tenga acceso a los archivos de " + kCrLf +
                              "  Norvo Auralog y que tenga permisos de escritura en la carpeta "
                              "destino.");
  } else if (estado_ > 0 || nuevo_.Tamano() <= 0) {
    std::string motivo =
        !enProceso_ ? MotivoDelOrigen(origen_, plan_.segA, plan_.segB)
        : a_ == b_  ? MotivoDelOrigen(a_, plan_.segA, plan_.segB)
                    : MotivoDeLaUnion(a_, plan_.hastaB, b_, plan_.segA, plan_.segB, plan_.segC);
    // Asked while the partial file still takes its room.
    if (motivo.empty()) motivo = MotivoDeEscritura(ExtraeCarpeta(ruta_));
    AgregaError(errores_, kNoSeGenero + ruta_ + motivo);
  } else {
    // Whatever the tool said, the proof holds what its packets hold.
    std::string motivo = MotivoDelFidente(nuevo_.Ruta(), plan_.Pedidos());
    int errorSistema = 0;
    if (motivo.empty() && igual_ != nullptr && MismoContenido(nuevo_.Ruta(), ruta_)) {
      nuevo_.Quitar();  // the proof in place is this cut: its file, and its dates, stay
      *igual_ = true;
    } else if (motivo.empty() && !nuevo_.Colocar(errorSistema)) {
      EscribirLog("CortaFidente: " + ruta_ + ": " + std::strerror(errorSistema), 0, true);
      motivo = MotivoDelSistema(errorSistema);
    }
    if (!motivo.empty()) AgregaError(errores_, kNoSeGenero + ruta_ + motivo);
  }
}

}  // namespace

bool CortaFidente(const std::string& carpeta, std::string& rutaFidente, int margen,
                  std::vector<std::string>& errores, TDateTime duracionAire, TDateTime inicio) {
  TIniFile ini(RutaIniDelPrograma());
  return CortaFidente(ini, carpeta, rutaFidente, margen, errores, duracionAire, inicio);
}

bool CortaFidente(const std::string& carpeta, std::string& rutaFidente, int margen,
                  std::vector<std::string>& errores, TDateTime duracionAire, TDateTime inicio,
                  TSesionDeCortes& sesion, bool* igual) {
  TIniFile ini(RutaIniDelPrograma());
  return CortaFidente(ini, carpeta, rutaFidente, margen, errores, duracionAire, inicio, &sesion,
                      igual);
}

bool CortaFidente(TIniFile& ini, const std::string& carpeta, std::string& rutaFidente, int margen,
                  std::vector<std::string>& errores, TDateTime duracionAire, TDateTime inicio,
                  TSesionDeCortes* sesion, bool* igual) {
  if (duracionAire <= 0) {
    AgregaError(errores, "La duracion del audio es inválida");
    return errores.empty();
  }
  // A negative margin would cut into the item itself and still pass for a proof.
  if (margen < 0) {
    AgregaError(errores, "El margen de " + std::to_string(margen) +
                             " segundos es inválido: debe ser de 0 en adelante");
    return errores.empty();
  }
  TSesionDeCortes propia;
  TSesionDeCortes& s = sesion != nullptr ? *sesion : propia;
  TCorte corte(s, s.Ajustes(ini), rutaFidente, errores, igual);
  if (igual != nullptr) *igual = false;
  if (corte.Planear(carpeta, margen, duracionAire, inicio) && corte.RevisarOrigenes()) {
    corte.Cortar();
    corte.RevisarFidente();
  }
  return errores.empty();
}

