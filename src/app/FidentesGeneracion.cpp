#include "app/FidentesGeneracion.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <thread>

#include "Mp4Remux.h"
#include "app/BloqueoDeCarpeta.h"
#include "app/ConstanciaCsv.h"
#include "app/FidentesConfig.h"
#include "app/FidentesConstancia.h"
#include "app/VerificarConstancia.h"
#include "common/NvoArchivos.h"
#include "common/NvoDialogos.h"
#include "common/NvoHilos.h"
#include "common/NvoProgreso.h"
#include "common/NvoTexto.h"
#include "common/NvoUtils.h"
#include "comprobacion/ComprobacionesEnParalelo.h"
#include "db/NvoDBUtils.h"
#include "db/NvoDataSet.h"
#include "proofs/FidenteTemporal.h"
#include "proofs/OndarisUtils.h"

std::string TResultadoGeneracion::Informe() const {
  std::string r = !errores.empty()
                      ? "Ocurrieron los siguientes errores:\r\n\r\n" + JoinLines(errores, "\r\n")
                      : "Los archivos fueron generados en la carpeta:\r\n" + carpeta;
  if (!lineaReloj.empty()) r += "\r\n\r\n" + lineaReloj;
  // A month's batch may hold hundreds: the box stays readable, the certificate has them all.
  constexpr size_t kMaximoEnInforme = 100;
  std::vector<std::string> noVerificadas;
  size_t demas = 0;
  for (const auto& f : comprobadas) {
    if (f.comprobacion.estado == kVerificado) continue;
    if (noVerificadas.size() == kMaximoEnInforme) {
      ++demas;
      continue;
    }
    // What was heard of a spot aired in part, and why no recording holds the air, say more
    // than the state alone.
    const bool conDetalle =
        f.comprobacion.estado == kIncompleto || f.comprobacion.estado == kSinGrabacion;
    noVerificadas.push_back("  " + FormatDateTime("dd/mm/yyyy hh:nn:ss", f.fecha) + "  " +
                            f.descripcion + ": " + f.comprobacion.estado +
                            (conDetalle ? " (" + f.comprobacion.detalle + ")" : ""));
  }
  if (demas > 0) noVerificadas.push_back("  ... y " + std::to_string(demas) + " filas más.");
  if (!noVerificadas.empty())
    r += "\r\n\r\nFilas no verificadas:\r\n" + JoinLines(noVerificadas, "\r\n");
  if (!constancia.empty()) {
    r += "\r\n\r\nConstancia de la generación:";
    for (const auto& a : constancia) r += "\r\n  " + a;
    for (const auto& l : lineasFirma) r += "\r\n" + l;
  }
  return r;
}

bool TResultadoGeneracion::ComprobacionFallida() const {
  for (const auto& f : comprobadas)
    if (f.comprobacion.estado != kVerificado && f.comprobacion.estado != kSinReferencia)
      return true;
  return false;
}

std::string RutaFidente(const std::string& carpeta, const std::string& estacion, TDateTime fecha) {
  return IncluyeSeparador(carpeta) + ReplaceAll(estacion, "/", "-") + "_" +
         FormatDateTime("yyyymmdd_HHnnss", fecha) + ".m4a";
}

std::vector<TFilaFidente> FilasDeFidentes(TDataSet& reporte, const std::vector<int>& filas) {
  const int iFecha = reporte.FieldByName("Fecha").Index();
  const int iDur = reporte.FieldByName("DurAire").Index();
  const int iSel = reporte.FieldByName("Seleccionado").Index();
  std::vector<TFilaFidente> r;
  r.reserve(filas.size());
  for (int fila : filas) {
    TFilaFidente f;
    const TValor& fecha = reporte.ValorEn(fila, iFecha);
    const TValor& dur = reporte.ValorEn(fila, iDur);
    const TValor& sel = reporte.ValorEn(fila, iSel);
    f.fecha = std::holds_alternative<double>(fecha) ? std::get<double>(fecha) : 0;
    f.tieneDuracion = std::holds_alternative<double>(dur);
    f.durAire = f.tieneDuracion ? std::get<double>(dur) : 0;
    f.seleccionado = std::holds_alternative<long long>(sel) && std::get<long long>(sel) == 1;
    for (auto [campo, destino] :
         {std::pair{"Clave", &f.clave}, std::pair{"Descripcion", &f.descripcion},
          std::pair{"Titulo", &f.titulo}, std::pair{"Archivo", &f.archivo}})
      if (TField* c = reporte.FindField(campo))
        *destino = TextoDeValor(reporte.ValorEn(fila, c->Index()), c->DataType());
    r.push_back(f);
  }
  return r;
}

namespace {

// Every month folder from the first to the last shown row must exist.
bool RevisaMeses(const TPeticionGeneracion& p, const std::string& auralog,
                 std::vector<std::string>& errores) {
  int y1, m1, d1, y2, m2, d2;
  DecodeDate(p.filas.front().fecha, y1, m1, d1);
  DecodeDate(p.filas.back().fecha, y2, m2, d2);
  bool completos = true;
  for (TDateTime mes = EncodeDate(y1, m1, 1); mes <= EncodeDate(y2, m2, 1); mes = IncMes(mes, 1)) {
    const std::string carpeta = auralog + FormatDateTime("YYYY MM", mes);
    const std::string ilegible = MotivoCarpetaIlegible(carpeta);
    if (!ilegible.empty()) {
      AgregaError(errores, "No se puede leer el directorio \"" + carpeta + "\"" + ilegible);
      completos = false;
    } else if (!ExisteCarpeta(carpeta)) {
      AgregaError(errores, "No existe el directorio \"" + carpeta + "\".");
      completos = false;
    }
  }
  return completos;
}

TFilaConstancia FilaDeConstancia(const TFilaFidente& f, const std::string& ruta, bool escrito,
                                 bool yaExistia, const std::vector<std::string>& errores) {
  TFilaConstancia c;
  c.fecha = f.fecha;
  c.clave = f.clave;
  c.descripcion = f.descripcion;
  c.titulo = f.titulo;
  c.tieneDuracion = f.tieneDuracion;
  c.durAire = f.durAire;
  if (escrito) {
    c.archivo = ExtraeNombre(ruta);
    c.sha256 = fid::app::Sha256DeArchivo(ruta);
    TDuracionReal real;
    std::string error;
    if (DuracionReal(ruta, real, error)) c.duracionReal = real.segundos;
    c.resultado = yaExistia ? kYaExistia : kResultadoOk;
  } else {
    // The report's list marks ("- ") are left out: a spreadsheet would read them as a formula.
    std::vector<std::string> lineas;
    for (const auto& e : errores) lineas.push_back(e.rfind("- ", 0) == 0 ? e.substr(2) : e);
    c.resultado = lineas.empty() ? "Ocurrió un error al generar el archivo: " + ruta
                                 : JoinLines(lineas, "\r\n");
  }
  return c;
}

// The recordings around a row's searched stretch, on a clock counted in seconds from the row's
// start; `propia` receives the one holding the start (the row's recording, for its clock).
std::vector<TGrabacionDeAire> GrabacionesAlrededor(TSesionDeCortes& sesion,
                                                   const std::string& auralog, TDateTime inicio,
                                                   double segundos, double busqueda,
                                                   std::string& propia) {
  std::vector<TGrabacionDeAire> r;
  auto agregar = [&](double s) {
    TDateTime comienzo = 0;
    int archivos = 0;
    const std::string ruta = sesion.Busca(auralog, inicio + s / 86400.0, comienzo, archivos);
    if (s == 0) propia = ruta;
    if (ruta.empty()) return;
    for (const auto& g : r)
      if (g.ruta == ruta) return;
    r.push_back({ruta, (comienzo - inicio) * 86400.0});
  };
  const double desde = -busqueda, hasta = segundos + busqueda;
  // Recordings are an hour long at most: a probe every half hour misses none.
  for (double s = desde; s < hasta; s += 1800) agregar(s);
  agregar(hasta);
  agregar(0);
  std::sort(r.begin(), r.end(), [](const TGrabacionDeAire& a, const TGrabacionDeAire& b) {
    return a.inicio < b.inicio;
  });
  return r;
}

std::string Decimal(double v, int decimales) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.*f", decimales, v);
  return buf;
}

// The checks of a batch: queued for every selected row before the first cut, so that they run
// on the other core while the batch cuts; taken back in the rows' order.
class TComprobacionDelLote {
 public:
  TComprobacionDelLote(const TPeticionGeneracion& p, const std::string& auralog,
                       TSesionDeCortes& sesion)
      : checks_(2), indice_(p.filas.size(), kNinguno), grabacion_(p.filas.size()) {
    for (size_t i = 0; i < p.filas.size(); ++i) {
      const TFilaFidente& f = p.filas[i];
      if (!f.seleccionado) continue;
      TPeticionComprobacion pet;
      pet.duracion = f.tieneDuracion ? f.durAire * 86400.0 : 0;
      pet.busqueda = p.busqueda;
      pet.minimoAlAire = p.minimoAlAire;
      pet.grabaciones =
          GrabacionesAlrededor(sesion, auralog, f.fecha, pet.duracion, p.busqueda, grabacion_[i]);
      pet.referencia = f.archivo.empty() ? "" : p.rutas.TraducirArchivo(f.archivo);
      indice_[i] = checks_.Agregar(std::move(pet));
      ultimaDe_[grabacion_[i]] = i;
    }
    checks_.Empezar();
  }

  // Waits for row `i`'s check, letting the window turn; false when the batch is cancelled.
  bool Esperar(size_t i, TResultadoComprobacion& r) {
    while (!checks_.Esperar(indice_[i], 50)) {
      Ceder();
      if (ProgresoCancelado()) return false;
    }
    r = checks_.Resultado(indice_[i]);
    return true;
  }

  // Seconds to move row `i`'s cut: its own offset when verified, else the median offset of the
  // verified rows of its recording, else of the whole batch's (0 when none was). False when the
  // batch is cancelled.
  bool Correccion(size_t i, const TResultadoComprobacion& propia, double& segundos) {
    segundos = 0;
    if (propia.estado == kVerificado) {
      segundos = propia.desfase;
      return true;
    }
    std::vector<double> deLaGrabacion, delLote;
    const auto ultima = ultimaDe_.find(grabacion_[i]);
    const size_t hasta = ultima != ultimaDe_.end() ? ultima->second : indice_.size() - 1;
    for (size_t j = 0; j < indice_.size(); ++j) {
      if (indice_[j] == kNinguno) continue;
      // The batch's clock is needed only when the recording gives none.
      if (j > hasta && !deLaGrabacion.empty()) break;
      TResultadoComprobacion r;
      if (!Esperar(j, r)) return false;
      if (r.estado != kVerificado) continue;
      delLote.push_back(r.desfase);
      if (!grabacion_[i].empty() && grabacion_[j] == grabacion_[i])
        deLaGrabacion.push_back(r.desfase);
    }
    if (!deLaGrabacion.empty())
      segundos = fid::comprobacion::Mediana(deLaGrabacion);
    else if (!delLote.empty())
      segundos = fid::comprobacion::Mediana(delLote);
    return true;
  }

 private:
  static constexpr size_t kNinguno = static_cast<size_t>(-1);
  TComprobacionesEnParalelo checks_;
  std::vector<size_t> indice_;
  std::vector<std::string> grabacion_;
  std::map<std::string, size_t> ultimaDe_;
};

// "El reloj del grabador difiere ..." over the verified rows of rows checked against a
// reference; empty when it is within a second.
std::string LineaDelReloj(const std::vector<TFilaComprobada>& filas,
                          const std::vector<bool>& conReferencia) {
  std::vector<double> desfases;
  int comprobables = 0;
  for (size_t i = 0; i < filas.size(); ++i) {
    if (!conReferencia[i] || filas[i].comprobacion.estado == kSinReferencia ||
        filas[i].comprobacion.estado == kSinGrabacion)
      continue;
    ++comprobables;
    if (filas[i].comprobacion.estado == kVerificado)
      desfases.push_back(filas[i].comprobacion.desfase);
  }
  if (desfases.empty()) return "";
  const double reloj = fid::comprobacion::Mediana(desfases);
  if (std::fabs(reloj) <= 1.0) return "";
  return "El reloj del grabador difiere en " + Decimal(reloj, 1) + " s del de la automatización (" +
         std::to_string(desfases.size()) + " de " + std::to_string(comprobables) +
         " anuncios verificados).";
}

// The folder for this batch alone, waiting up to `segundos` for another batch writing there
// (the window's "Cancelar" ends the wait); false with the reason among the errors.
bool TomarCarpeta(TBloqueoDeCarpeta& bloqueo, const std::string& carpeta, int segundos,
                  const TPeticionGeneracion& p, TResultadoGeneracion& r) {
  std::string error;
  auto intento = bloqueo.Intentar(carpeta, error);
  if (intento == TBloqueoDeCarpeta::TIntento::Ocupado) {
    using Reloj = std::chrono::steady_clock;
    const auto inicio = Reloj::now();
    const auto limite = inicio + std::chrono::seconds(segundos);
    const std::string aviso =
        "Esperando a que termine otra generación de fidentes en " + carpeta + " ...";
    if (p.avisoEspera) p.avisoEspera(aviso);
    const int nivel =
        IniciarProgreso(std::max(segundos, 1), aviso, 1, true, "Por favor espere ...");
    while (intento == TBloqueoDeCarpeta::TIntento::Ocupado && Reloj::now() < limite) {
      Ceder();
      if (ProgresoCancelado()) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      PosicionProgreso(
          nivel,
          static_cast<int>(
              std::chrono::duration_cast<std::chrono::seconds>(Reloj::now() - inicio).count()));
      intento = bloqueo.Intentar(carpeta, error);
    }
    const bool cancelado = intento == TBloqueoDeCarpeta::TIntento::Ocupado && ProgresoCancelado();
    TerminarProgreso(nivel);
    if (cancelado) {
      r.cancelado = true;
      AgregaError(r.errores, "Se canceló la generación de archivos");
      return false;
    }
  }
  if (intento == TBloqueoDeCarpeta::TIntento::Ocupado)
    error = "La carpeta " + carpeta + " está ocupada por otra generación de fidentes; se esperó " +
            std::to_string(segundos) +
            " s ([CONFIG] EsperaBloqueo) y no se generó ningún archivo. Vuelva a intentarlo "
            "cuando termine.";
  if (intento == TBloqueoDeCarpeta::TIntento::Tomado) return true;
  AgregaError(r.errores, error);
  return false;
}

}  // namespace

TResultadoGeneracion GenerarFidentes(const TPeticionGeneracion& p) {
  TResultadoGeneracion r;
  std::string auralog = p.rutaAuralog;
  if (p.listaVacia) {
    AgregaError(r.errores, "La lista de spots se encuentra vacia.");
    return r;
  }
  if (const std::string ilegible = MotivoCarpetaIlegible(auralog); !ilegible.empty()) {
    AgregaError(r.errores,
                "No se puede leer la ruta de los archivos de auralog (" + auralog + ")" + ilegible);
    return r;
  }
  if (!ExisteCarpeta(auralog)) {
    AgregaError(r.errores, "No se encuentra la ruta de los archivos de auralog.");
    return r;
  }
  auralog = IncluyeSeparador(auralog);
  if (p.filas.empty()) {
    AgregaError(r.errores, "No hay spots que cumplan con los filtros seleccionados");
    return r;
  }
  if (!RevisaMeses(p, auralog, r.errores)) return r;
  // A key that is there but cannot sign stops the batch before any cut: its certificate
  // would go out unsigned.
  fid::app::TFirmante firmante;
  if (std::string error; p.constancia && !fid::app::CargarFirmante(firmante, error)) {
    AgregaError(r.errores, error);
    return r;
  }
  std::string carpeta;
  if (!p.elegirCarpeta(p.rutaGuardar, carpeta)) {
    const std::string motivo = p.motivoSinCarpeta ? p.motivoSinCarpeta() : "";
    AgregaError(r.errores, motivo.empty() ? "Se canceló la generación de archivos" : motivo);
    return r;
  }
  r.carpeta = IncluyeSeparador(carpeta);
  p.guardarCarpeta(r.carpeta);
  // Held until the certificate is written: two batches into one folder never write one file.
  TBloqueoDeCarpeta bloqueo;
  if (!TomarCarpeta(bloqueo, r.carpeta,
                    p.esperaBloqueo >= 0 ? p.esperaBloqueo : LeerEsperaBloqueo(), p, r))
    return r;
  // What a killed run left half-written there.
  LimpiarFidentesTemporales(r.carpeta);
  LimpiarConstanciasTemporales(r.carpeta);
  fid::app::TFidentesCertificados certificados;
  if (p.omitirExistentes) certificados.Leer(r.carpeta);
  std::map<std::string, int> nombresUsados;

  TConstancia constancia;
  constancia.estacion = p.nombreEstacion;
  constancia.desde = p.desde;
  constancia.hasta = p.hasta;
  constancia.generada = Ahora();
  int seleccionadas = 0;
  for (const auto& f : p.filas) seleccionadas += f.seleccionado ? 1 : 0;
  // Every recording is opened once for the whole batch, whatever the number of spots in it.
  TSesionDeCortes sesion;
  std::unique_ptr<TComprobacionDelLote> comprobacion;
  std::vector<bool> conReferencia;
  if (p.comprobar) comprobacion = std::make_unique<TComprobacionDelLote>(p, auralog, sesion);
  const int nivel =
      IniciarProgreso(seleccionadas, "Generando fidentes ...", 3, true, "Por favor espere ...");
  try {
    auto cancelar = [&] {
      r.cancelado = true;
      MensajeError("Se canceló la generación de fidentes.");
    };
    for (size_t i = 0; i < p.filas.size(); ++i) {
      const TFilaFidente& f = p.filas[i];
      if (ProgresoCancelado()) {
        cancelar();
        break;
      }
      if (!f.seleccionado) continue;
      // With the clock corrected the cut waits for the check; else they overlap.
      TFilaComprobada comprobada{f.fecha, f.descripcion, {}, 0};
      if (comprobacion && p.corregirReloj &&
          (!comprobacion->Esperar(i, comprobada.comprobacion) ||
           !comprobacion->Correccion(i, comprobada.comprobacion, comprobada.correccion))) {
        cancelar();
        break;
      }
      std::string ruta = RutaFidente(r.carpeta, p.nombreEstacion, f.fecha);
      // Rows of one second would share a proof, and the certificate would list one file twice:
      // the later ones get "_2", "_3", ...
      if (const int vez = ++nombresUsados[ruta]; vez > 1)
        ruta = ruta.substr(0, ruta.size() - 4) + "_" + std::to_string(vez) + ".m4a";
      // An empty aired length is reported for its row by the cutter; the batch goes on.
      const TDateTime duracion = f.tieneDuracion ? f.durAire : 0;
      // Each row's own problems, for its line of the certificate; the report lists each once.
      std::vector<std::string> erroresFila;
      constancia.margen = p.segundos();
      const TDateTime inicio = f.fecha + comprobada.correccion / 86400.0;
      // A proof in place is kept only as the very cut of this row: the one an earlier
      // certificate here lists for it (its recordings may be gone by now), or one whose bytes
      // a new cut gives again; anything else there is cut again.
      bool yaExistia =
          p.omitirExistentes &&
          certificados.Avala(ruta, f.fecha, duracion, constancia.margen, comprobada.correccion);
      if (!yaExistia)
        CortaFidente(auralog, ruta, constancia.margen, erroresFila, duracion, inicio, sesion,
                     p.omitirExistentes ? &yaExistia : nullptr);
      if (comprobacion && !p.corregirReloj && !comprobacion->Esperar(i, comprobada.comprobacion)) {
        // The cut was done and counts; its row is not published without its check.
        for (const auto& e : erroresFila) AgregaError(r.errores, e);
        if (erroresFila.empty() && ExisteArchivo(ruta)) ++r.generados;
        cancelar();
        break;
      }
      for (const auto& e : erroresFila) AgregaError(r.errores, e);
      const bool escrito = erroresFila.empty() && ExisteArchivo(ruta);
      if (escrito) ++r.generados;
      if (escrito && p.alEscribirFidente) p.alEscribirFidente(ruta);
      if (comprobacion) {
        r.comprobadas.push_back(comprobada);
        conReferencia.push_back(!f.archivo.empty());
      }
      if (p.constancia || p.recogerConstancia) {
        TFilaConstancia c = FilaDeConstancia(f, ruta, escrito, yaExistia, erroresFila);
        if (comprobacion) {
          c.comprobacion = comprobada.comprobacion.estado;
          c.desfase = comprobada.comprobacion.desfase;
          c.coincidencia = comprobada.comprobacion.coincidencia;
          c.correccion = comprobada.correccion;
        }
        constancia.filas.push_back(c);
      }
      AvanzarProgreso(nivel, 1);
    }
  } catch (...) {
    TerminarProgreso(nivel);
    throw;
  }
  TerminarProgreso(nivel);
  // The workers stop before the report is written.
  comprobacion.reset();
  if (p.comprobar) r.lineaReloj = LineaDelReloj(r.comprobadas, conReferencia);
  constancia.cancelada = r.cancelado;
  constancia.comprobada = p.comprobar;
  constancia.relojCorregido = p.comprobar && p.corregirReloj;
  constancia.lineaReloj = r.lineaReloj;
  if (p.recogerConstancia) *p.recogerConstancia = std::move(constancia);
  if (p.constancia && !p.recogerConstancia) {
    std::string error;
    fid::app::TFirmaHecha firma;
    if (!EscribirConstancia(constancia, r.carpeta, r.constancia, error, nullptr, &firmante, &firma))
      AgregaError(r.errores, error);
    else
      r.lineasFirma = firma.Lineas();
  }
  return r;
}
