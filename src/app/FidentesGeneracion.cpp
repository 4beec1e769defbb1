#include "app/FidentesGeneracion.h"

#include "Mp4Remux.h"
#include "app/FidentesConstancia.h"
#include "common/NvoArchivos.h"
#include "common/NvoDialogos.h"
#include "common/NvoProgreso.h"
#include "common/NvoTexto.h"
#include "common/NvoUtils.h"
#include "db/NvoDBUtils.h"
#include "db/NvoDataSet.h"
#include "proofs/FidenteTemporal.h"
#include "proofs/OndarisUtils.h"

std::string TResultadoGeneracion::Informe() const {
  std::string r = !errores.empty()
                      ? "Ocurrieron los siguientes errores:\r\n\r\n" + JoinLines(errores, "\r\n")
                      : "Los archivos fueron generados en la carpeta:\r\n" + carpeta;
  if (!lineaReloj.empty()) r += "\r\n\r\n" + lineaReloj;
  std::vector<std::string> noVerificadas;
  for (const auto& f : comprobadas)
    if (f.comprobacion.estado != kVerificado)
      noVerificadas.push_back("  " + FormatDateTime("dd/mm/yyyy hh:nn:ss", f.fecha) + "  " +
                              f.descripcion + ": " + f.comprobacion.estado);
  if (!noVerificadas.empty())
    r += "\r\n\r\nFilas no verificadas:\r\n" + JoinLines(noVerificadas, "\r\n");
  if (!constancia.empty()) {
    r += "\r\n\r\nConstancia de la generación:";
    for (const auto& a : constancia) r += "\r\n  " + a;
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
                                 const std::vector<std::string>& errores) {
  TFilaConstancia c;
  c.fecha = f.fecha;
  c.clave = f.clave;
  c.descripcion = f.descripcion;
  c.titulo = f.titulo;
  c.tieneDuracion = f.tieneDuracion;
  c.durAire = f.durAire;
  if (escrito) {
    c.archivo = ExtraeNombre(ruta);
    c.sha256 = Sha256DeArchivo(ruta);
    TDuracionReal real;
    std::string error;
    if (DuracionReal(ruta, real, error)) c.duracionReal = real.segundos;
    c.resultado = "OK";
  } else {
    // The report's list marks ("- ") are left out: a spreadsheet would read them as a formula.
    std::vector<std::string> lineas;
    for (const auto& e : errores) lineas.push_back(e.rfind("- ", 0) == 0 ? e.substr(2) : e);
    c.resultado = lineas.empty() ? "Ocurrió un error al generar el archivo: " + ruta
                                 : JoinLines(lineas, "\r\n");
  }
  return c;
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
  std::string carpeta;
  if (!p.elegirCarpeta(p.rutaGuardar, carpeta)) {
    AgregaError(r.errores, "Se canceló la generación de archivos");
    return r;
  }
  r.carpeta = IncluyeSeparador(carpeta);
  p.guardarCarpeta(r.carpeta);
  // What a killed run left half-written there.
  LimpiarFidentesTemporales(r.carpeta);

  TConstancia constancia;
  constancia.estacion = p.nombreEstacion;
  constancia.desde = p.desde;
  constancia.hasta = p.hasta;
  constancia.generada = Ahora();
  int seleccionadas = 0;
  for (const auto& f : p.filas) seleccionadas += f.seleccionado ? 1 : 0;
  // Every recording is opened once for the whole batch, whatever the number of spots in it.
  TSesionDeCortes sesion;
  const int nivel =
      IniciarProgreso(seleccionadas, "Generando fidentes ...", 3, true, "Por favor espere ...");
  try {
    for (const auto& f : p.filas) {
      if (ProgresoCancelado()) {
        r.cancelado = true;
        MensajeError("Se canceló la generación de fidentes.");
        break;
      }
      if (!f.seleccionado) continue;
      std::string ruta = RutaFidente(r.carpeta, p.nombreEstacion, f.fecha);
      // An empty aired length is reported for its row by the cutter; the batch goes on.
      const TDateTime duracion = f.tieneDuracion ? f.durAire : 0;
      // Each row's own problems, for its line of the certificate; the report lists each once.
      std::vector<std::string> erroresFila;
      constancia.margen = p.segundos();
      CortaFidente(auralog, ruta, constancia.margen, erroresFila, duracion, f.fecha, sesion);
      for (const auto& e : erroresFila) AgregaError(r.errores, e);
      const bool escrito = erroresFila.empty() && ExisteArchivo(ruta);
      if (escrito) ++r.generados;
      if (p.constancia) constancia.filas.push_back(FilaDeConstancia(f, ruta, escrito, erroresFila));
      AvanzarProgreso(nivel, 1);
    }
  } catch (...) {
    TerminarProgreso(nivel);
    throw;
  }
  TerminarProgreso(nivel);
  if (p.constancia) {
    constancia.cancelada = r.cancelado;
    std::string error;
    if (!EscribirConstancia(constancia, r.carpeta, r.constancia, error))
      AgregaError(r.errores, error);
  }
  return r;
}
