/*
 * Audits one station's day of air against its reports. AuditarDia gathers each distinct spot file
 * the month's rows name and finds the day's logger recordings. It has the comprobacion search
 * locate every airing of those files and estimates the logger's clock offset from reported rows.
 * It then pairs rows with airings nearest first and classifies both the paired and the leftover
 * ones. The other functions turn the result into tab-separated lines and a CSV with its file name,
 * EscribirAuditoria writes that CSV with its signature and seal, and FilasDeLosMeses loads the
 * report rows the audit starts from.
 */
#include "app/Auditoria.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>

#include "app/ConstanciaCsv.h"
#include "app/FirmaDeConstancia.h"
#include "common/ArchivoNuevo.h"
#include "common/NvoArchivos.h"
#include "common/NvoProgreso.h"
#include "common/NvoTexto.h"
#include "common/NvoUtils.h"
#include "comprobacion/Auditoria.h"
#include "db/NvoDBUtils.h"
#include "firma/Firmas.h"
#include "firma/Sellos.h"
#include "proofs/SesionDeCortes.h"

namespace fid::app {
namespace {

// Reported airings are matched within this of the report's time before the clock is known:
// a logger minutes off still gives its offset.
constexpr double kVentanaDelReloj = 900;

// Fixed-point text with decimales digits after the point; for example Decimal(-42.46, 1) gives
// "-42.5".
std::string Decimal(double v, int decimales) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.*f", decimales, v);
  return buf;
}

// One report row of the audited day, with its time in seconds and its reference index; rows naming
// the same spot share an index into referencias and primera.
struct TFilaDelDia {
  const TFilaFidente* fila;
  double segundos;   // from the day's start, automation's clock
  int referencia;    // index into the references sought; -1 when none
};

}  // namespace

// A day fails when any row is anything but reported and aired, or without a reference: an
// unreported airing, an incomplete one, a reported spot that did not air and a stretch no
// recording covers all fail it.
bool TResultadoAuditoria::Fallida() const {
  for (const auto& f : filas)
    if (f.estado != kReportadoYAlAire && f.estado != kSinReferencia) return true;
  return false;
}

// p.filas may span whole months. Only rows dated within [dia, dia + 1) are audited, but every row
// with a file adds a reference, so an unreported airing of a spot reported on another day is still
// found.
TResultadoAuditoria AuditarDia(const TPeticionAuditoria& p) {
  TResultadoAuditoria res;
  const TDateTime dia = SoloFecha(p.dia);

  // The references: every distinct file the month's spots name, with the first row naming it
  // for the airings no row of the day claims.
  std::vector<std::string> referencias;
  // primera[j] is the row that first named referencias[j]; it labels airings that no row of the
  // day pairs with.
  std::vector<const TFilaFidente*> primera;
  // Keyed by the translated path, so rows spelling a file differently but translating to the same
  // path share one reference.
  std::map<std::string, int> indice;
  std::vector<TFilaDelDia> delDia;
  for (const auto& f : p.filas) {
    int j = -1;
    // A row with a blank file keeps referencia -1 and ends up as kSinReferencia.
    if (!Trim(f.archivo).empty()) {
      const std::string ruta = p.rutas.TraducirArchivo(f.archivo);
      auto [it, nueva] = indice.emplace(ruta, static_cast<int>(referencias.size()));
      if (nueva) {
        referencias.push_back(ruta);
        primera.push_back(&f);
      }
      j = it->second;
    }
    // For example, a row at 10:00:00 of the day gets segundos 36000.
    if (f.fecha >= dia && f.fecha < dia + 1) delDia.push_back({&f, (f.fecha - dia) * 86400.0, j});
  }

  // The day's recordings, one an hour on the logger's clock: a probe every half hour finds each.
  fid::comprobacion::TPeticionBusqueda b;
  {
    TSesionDeCortes sesion;
    std::set<std::string> vistas;
    // 48 probes over the day; a recording returned by several probes is kept once, through vistas.
    for (int s = 0; s < 86400; s += 1800) {
      TDateTime comienzo = 0;
      int archivos = 0;
      const std::string ruta = sesion.Busca(p.rutaAuralog, dia + s / 86400.0, comienzo, archivos);
      if (ruta.empty() || !vistas.insert(ruta).second) continue;
      // Recording start in seconds from the day's start; negative when it began the evening
      // before.
      const double inicio = (comienzo - dia) * 86400.0;
      // Yesterday's last hour holds none of today's air once today's first recording exists.
      if (inicio < -3600) continue;
      b.grabaciones.push_back({ruta, inicio});
    }
    // grabaciones ends in start order, whatever order the probes found them in.
    std::sort(b.grabaciones.begin(), b.grabaciones.end(),
              [](const TGrabacionDeAire& x, const TGrabacionDeAire& y) { return x.inicio < y.inicio; });
  }
  res.grabaciones = static_cast<int>(b.grabaciones.size());
  b.referencias = referencias;
  b.minimoAlAire = p.minimoAlAire;
  b.hilos = p.hilos;
  const std::string etiqueta =
      p.estacion + " " + FormatDateTime("dd/mm/yyyy", dia) + ": ";
  // One progress level for the whole search, sized to at least 1; each new stage the search
  // reports resets its maximum and caption.
  const int nivel = IniciarProgreso(std::max<int>(1, referencias.size() + b.grabaciones.size()),
                                    etiqueta + "Grabaciones", 1, true, "Auditoría del aire");
  std::string etapaDicha;
  // Returns false once the user cancels the progress.
  b.avance = [&](const std::string& etapa, int hechos, int total) {
    if (etapa != etapaDicha) {
      etapaDicha = etapa;
      const std::string e = etiqueta + etapa;
      MaximoProgreso(nivel, std::max(1, total));
      AvanzarProgreso(nivel, 0, &e);
    }
    PosicionProgreso(nivel, hechos);
    Ceder();
    return !ProgresoCancelado();
  };
  fid::comprobacion::TResultadoBusqueda h;
  // The progress level is closed on both paths, and an exception from the search still reaches the
  // caller.
  try {
    h = fid::comprobacion::BuscarEmisiones(b);
  } catch (...) {
    TerminarProgreso(nivel);
    throw;
  }
  TerminarProgreso(nivel);
  res.errores = h.errores;
  res.candidatos = h.candidatos;
  res.segundosGruesa = h.segundosGruesa;
  res.segundosFina = h.segundosFina;
  // A cancelled day returns counts and errors but no rows, so Fallida is false for it.
  if (h.cancelado) {
    res.cancelado = true;
    return res;
  }

  // The logger's clock: each reported row's nearest whole airing of its spot.
  std::vector<std::vector<const fid::comprobacion::TEmisionHallada*>> deLaReferencia(
      referencias.size());
  // Airings are grouped by reference, so each row only looks at its own spot's airings.
  for (const auto& e : h.emisiones) deLaReferencia[e.referencia].push_back(&e);
  std::vector<double> desfases;
  for (const auto& f : delDia) {
    if (f.referencia < 0) continue;
    // Starts above the window, so a row with no verified airing within 900 s adds no offset.
    // Offsets are airing minus row: an airing at 36042.5 s for a row at 36000 s gives +42.5.
    double mejor = kVentanaDelReloj + 1;
    for (const auto* e : deLaReferencia[f.referencia])
      if (e->comprobacion.estado == kVerificado && std::fabs(e->inicio - f.segundos) < std::fabs(mejor))
        mejor = e->inicio - f.segundos;
    if (std::fabs(mejor) <= kVentanaDelReloj) desfases.push_back(mejor);
  }
  // The median keeps a few rows matched to the wrong airing from moving the clock.
  res.reloj = fid::comprobacion::Mediana(desfases);
  res.conReloj = static_cast<int>(desfases.size());

  // Rows and airings paired nearest first, within the search either side once the clock is
  // corrected.
  struct TPar {
    double distancia;
    size_t fila, emision;
  };
  std::vector<TPar> pares;
  for (size_t i = 0; i < delDia.size(); ++i) {
    if (delDia[i].referencia < 0) continue;
    for (size_t k = 0; k < h.emisiones.size(); ++k) {
      if (h.emisiones[k].referencia != static_cast<size_t>(delDia[i].referencia)) continue;
      // Distance between the row and the airing once the airing is moved onto the automation's
      // clock by subtracting reloj.
      const double d = std::fabs(h.emisiones[k].inicio - res.reloj - delDia[i].segundos);
      if (d <= p.busqueda) pares.push_back({d, i, k});
    }
  }
  // Pairs are taken nearest first and greedily, so each row and each airing is used at most once.
  // A row whose only airing went to a closer row stays unpaired.
  std::sort(pares.begin(), pares.end(),
            [](const TPar& a, const TPar& b) { return a.distancia < b.distancia; });
  std::vector<int> emisionDeFila(delDia.size(), -1), filaDeEmision(h.emisiones.size(), -1);
  for (const auto& par : pares) {
    if (emisionDeFila[par.fila] >= 0 || filaDeEmision[par.emision] >= 0) continue;
    emisionDeFila[par.fila] = static_cast<int>(par.emision);
    filaDeEmision[par.emision] = static_cast<int>(par.fila);
  }

  // Where the recordings hold air, for the rows that did not air.
  auto grabado = [&](double segundosDelGrabador) {
    for (size_t i = 0; i < b.grabaciones.size(); ++i) {
      const double largo = i < h.duraciones.size() ? h.duraciones[i] : 0;
      if (segundosDelGrabador >= b.grabaciones[i].inicio &&
          segundosDelGrabador < b.grabaciones[i].inicio + largo)
        return true;
    }
    return false;
  };
  for (size_t k = 0; k < h.emisiones.size(); ++k) {
    const auto& e = h.emisiones[k];
    // Airing time on the automation's clock, in seconds from the day's start.
    const double automatizacion = e.inicio - res.reloj;
    // Another day's airing, seen in a recording that crosses midnight.
    if (filaDeEmision[k] < 0 && (automatizacion < 0 || automatizacion >= 86400)) continue;
    TFilaAuditoria a;
    a.estacion = p.estacion;
    a.fecha = dia + automatizacion / 86400.0;
    a.coincidencia = e.comprobacion.coincidencia;
    a.detalle = e.comprobacion.detalle;
    // Only a verified airing counts as whole; any other state becomes kIncompleto, whether paired
    // or not.
    const bool entero = e.comprobacion.estado == kVerificado;
    if (filaDeEmision[k] >= 0) {
      const TFilaDelDia& f = delDia[filaDeEmision[k]];
      a.clave = f.fila->clave;
      a.archivo = f.fila->archivo;
      a.estado = entero ? kReportadoYAlAire : kIncompleto;
      a.conDiferencia = true;
      // Residual after the clock correction, rounded to tenths: with reloj 42.5, an airing at
      // 36045 and a row at 36000 give 2.5.
      a.diferencia = std::round((automatizacion - f.segundos) * 10) / 10;
    } else {
      // An unreported airing takes the key and file of the first row in the month that named its
      // spot.
      a.clave = primera[e.referencia]->clave;
      a.archivo = primera[e.referencia]->archivo;
      a.estado = entero ? kAlAireSinReporte : kIncompleto;
    }
    res.filas.push_back(a);
  }
  for (size_t i = 0; i < delDia.size(); ++i) {
    if (emisionDeFila[i] >= 0) continue;
    const TFilaDelDia& f = delDia[i];
    TFilaAuditoria a;
    a.estacion = p.estacion;
    a.fecha = f.fila->fecha;
    a.clave = f.fila->clave;
    a.archivo = f.fila->archivo;
    // Checks run in order: no file, then a reference the search could not use, then no recording
    // covering the row's time, and only then a real miss.
    if (f.referencia < 0) {
      a.estado = kSinReferencia;
      a.detalle = "sin archivo de referencia";
    } else if (!h.problemaReferencia[f.referencia].empty()) {
      a.estado = kSinReferencia;
      a.detalle = h.problemaReferencia[f.referencia];
    } else if (!grabado(f.segundos + res.reloj)) {
      a.estado = kSinGrabacion;
      a.detalle = "ninguna grabación cubre el tramo";
    } else {
      a.estado = kReportadoSinAire;
    }
    res.filas.push_back(a);
  }
  // The sort is stable, so at the same instant airings stay ahead of the unpaired report rows
  // appended after them.
  std::stable_sort(res.filas.begin(), res.filas.end(),
                   [](const TFilaAuditoria& x, const TFilaAuditoria& y) { return x.fecha < y.fecha; });
  return res;
}

// Tab-separated header in the order CeldasDeAuditoria fills its seven cells.
std::string EncabezadoDeAuditoria() {
  return "Fecha\tEstacion\tClave\tArchivo\tEstado\tCoincidencia\tDiferencia\n";
}

namespace {
// To the nearest second: an airing measured at 09.998 s is the report's 10 s.
std::string FechaDeFila(TDateTime fecha) {
  return FormatDateTime("dd/mm/yyyy hh:nn:ss", std::round(fecha * 86400.0) / 86400.0);
}
std::string Coincidencia(const TFilaAuditoria& f) {
  // A negative coincidence means none was measured, and the cell stays empty.
  return f.coincidencia < 0 ? "" : std::to_string(f.coincidencia);
}
std::string Diferencia(const TFilaAuditoria& f) {
  if (!f.conDiferencia) return "";
  const std::string d = Decimal(f.diferencia, 1);
  // std::round of a small negative residual gives -0.0, which is shown as 0.0.
  return d == "-0.0" ? "0.0" : d;
}
}  // namespace

std::vector<std::string> CeldasDeAuditoria(const TFilaAuditoria& f) {
  return {FechaDeFila(f.fecha), f.estacion, f.clave,     f.archivo,
          f.estado,             Coincidencia(f), Diferencia(f)};
}

std::string LineaDeAuditoria(const TFilaAuditoria& f) {
  return JoinLines(CeldasDeAuditoria(f), "\t") + '\n';
}

std::string LineaDelRelojDeAuditoria(const TResultadoAuditoria& r) {
  // No line when no row gave an offset or when the clock is within one second.
  if (r.conReloj == 0 || std::fabs(r.reloj) <= 1.0) return "";
  return "El reloj del grabador difiere en " + Decimal(r.reloj, 1) +
         " s del de la automatización (" + std::to_string(r.conReloj) +
         " anuncios reportados al aire); las horas son las de la automatización.";
}

std::string CsvDeAuditoria(const std::vector<TFilaAuditoria>& filas) {
  // UTF-8 BOM, then a CRLF header; the rows use the same cells as the tab output.
  std::string r = "\xEF\xBB\xBF" "Fecha y hora,Estación,Clave,Archivo,Estado,Coincidencia,"
                  "Diferencia (s)\r\n";
  for (const auto& f : filas) {
    std::vector<std::string> celdas = CeldasDeAuditoria(f);
    // Only station, key, file and state go through TextoCsv, which prefixes an apostrophe to a
    // leading =, +, -, @, tab or CR. The date and the numbers stay as written, so a difference
    // such as -2.5 remains a number.
    for (size_t i = 1; i <= 4; ++i) celdas[i] = TextoCsv(celdas[i]);  // the report's texts
    r += LineaCsv(celdas);
  }
  return r;
}

std::string NombreDeAuditoria(const std::string& estacion, TDateTime dia) {
  // A slash in the station name becomes a dash, so the name stays one file in the folder: station
  // FM/AM gives Auditoria_FM-AM_<yyyymmdd>.csv.
  return "Auditoria_" + ReplaceAll(estacion, "/", "-") + "_" + FormatDateTime("yyyymmdd", dia) +
         ".csv";
}

bool EscribirAuditoria(const std::string& carpeta, const std::string& estacion, TDateTime dia,
                       const std::vector<TFilaAuditoria>& filas, std::vector<std::string>& archivos,
                       std::vector<std::string>& lineasFirma, std::string& error) {
  const std::string ruta = IncluyeSeparador(carpeta) + NombreDeAuditoria(estacion, dia);
  const std::string texto = CsvDeAuditoria(filas);
  TFirmante firmante;
  // A signer that cannot load stops the audit before anything is written; CargarFirmante sets the
  // error.
  if (!CargarFirmante(firmante, error)) return false;
  TFirmaDeCsv firma;
  // Without signing, firma stays default-built, so no signature piece is written and, with its
  // empty seal, no seal piece either.
  if (firmante.Firma()) {
    try {
      firma = FirmarCsv(texto, firmante);
    } catch (const std::exception& e) {
      error = std::string("No se pudo firmar la auditoría: ") + e.what() +
              ". La auditoría no se escribió.";
      return false;
    }
  }
  // Every file whole under a temporary name first; then the names, replacing an earlier audit
  // of the day and the signature that went with it.
  const std::string rutaFirma = ruta + fid::firma::kExtensionFirma;
  const std::string rutaSello = ruta + fid::firma::kExtensionSello;
  std::vector<std::pair<std::string, std::string>> piezas = {{ruta, texto}};
  if (firmante.Firma()) piezas.emplace_back(rutaFirma, firma.firma);
  if (!firma.sello.empty()) piezas.emplace_back(rutaSello, firma.sello);
  std::vector<std::unique_ptr<fid::common::TArchivoNuevo>> nuevos;
  // An error with no errno is reported as EIO.
  auto fallo = [&](const std::string& nombre, int e) {
    error = "No se pudo escribir el archivo " + nombre + MotivoDelSistema(e != 0 ? e : EIO) +
            ". La auditoría no se escribió.";
    return false;
  };
  for (const auto& [destino, bytes] : piezas) {
    nuevos.push_back(std::make_unique<fid::common::TArchivoNuevo>());
    auto& a = *nuevos.back();
    // Each piece is written and closed under its temporary name before any is placed, so a failed
    // write leaves the earlier audit's names untouched.
    if (!a.CrearPara(destino) || !a.Escribir(bytes) || !a.Cerrar()) return fallo(destino, a.Error());
  }
  // Placed in order, CSV first, replacing existing files of the same names.
  for (size_t i = 0; i < piezas.size(); ++i)
    if (!nuevos[i]->Colocar(piezas[i].first, fid::common::TReemplazo::kSi))
      return fallo(piezas[i].first, nuevos[i]->Error());
  // Confirmed only after every piece was placed.
  for (auto& a : nuevos) a->Confirmar();
  std::error_code ec;
  // An unsigned or unsealed audit removes a signature or seal left by an earlier audit of the day,
  // which would not match the new CSV.
  if (!firmante.Firma()) std::filesystem::remove(rutaFirma, ec);
  if (firma.sello.empty()) std::filesystem::remove(rutaSello, ec);
  fid::common::SincronizarCarpeta(carpeta);
  archivos.clear();
  // archivos starts with the CSV; the command line uses its front to label the signature lines.
  for (const auto& pz : piezas) archivos.push_back(pz.first);
  lineasFirma = firma.hecha.Lineas();
  return true;
}

bool FilasDeLosMeses(TDateTime desde, TDateTime hasta, const std::function<std::string()>& cabinaIP,
                     const TCuentaReportes& cuenta, std::vector<TFilaFidente>& filas) {
  // filas is emptied first, so on failure the caller gets no rows.
  filas.clear();
  int y1, m1, d1, y2, m2, d2;
  DecodeDate(desde, y1, m1, d1);
  DecodeDate(hasta, y2, m2, d2);
  TFiltrosListado f;
  // Widened to whole months, from the first of desde's month to the last day of hasta's, so every
  // spot of those months becomes a reference.
  f.desde = EncodeDate(y1, m1, 1);
  f.hasta = EncodeDate(y2, m2, DiasDelMes(y2, m2));
  f.comerciales = true;
  TMemTable mem;
  const TResultadoListado r = ListarReportes(f, true, cabinaIP, cuenta, &mem);
  // Only a lost connection and a server error fail. Any other result returns true, with rows only
  // when the table has records.
  if (r == TResultadoListado::SinConexion || r == TResultadoListado::ErrorServidor) return false;
  if (mem.Active() && !mem.IsEmpty()) {
    std::vector<int> todas(static_cast<size_t>(mem.RecordCount()));
    for (size_t i = 0; i < todas.size(); ++i) todas[i] = static_cast<int>(i);
    // Every record of the listing becomes a row.
    filas = FilasDeFidentes(mem, todas);
  }
  return true;
}

}  // namespace fid::app
