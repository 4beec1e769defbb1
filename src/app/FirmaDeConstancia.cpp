/*
 * Connects the program's INI [FIRMA] settings to the signing library. It reads the key path, the
 * timestamp server and the CA file, loads the signing key into a `TFirmante`, signs a
 * certificate's CSV text and optionally timestamps it, stamps later any certificate whose `.sig`
 * exists but whose `.tsr` does not, and checks a certificate's signature and stamp as report
 * lines. Without a configured path, the key is the private key file beside the INI, and its
 * absence just means certificates go unsigned; a key named in the settings must load.
 * `CargarFirmante` fills the `TFirmante` that `FirmarCsv` and `SellarPendientes` take.
 */
#include "app/FirmaDeConstancia.h"

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <algorithm>
#include <cerrno>

#include "common/ArchivoNuevo.h"
#include "common/NvoArchivos.h"
#include "common/NvoIni.h"
#include "common/NvoRutas.h"
#include "firma/Firmas.h"

namespace fid::app {

namespace {

// Whether anything (a file, a link, a folder) has that name.
bool Existe(const std::string& ruta) {
  struct stat st {};
  return ::lstat(ruta.c_str(), &st) == 0;
}

// A configured [FIRMA] Clave replaces the default `<folder of the INI>/` + `kArchivoClavePrivada`.
std::string RutaDeLaClave(const TConfigFirma& config) {
  return config.clave.empty() ? CarpetaDeLaClave() + "/" + fid::firma::kArchivoClavePrivada
                              : config.clave;
}

std::string LineaDeSello(const fid::firma::TSello& s) {
  return s.hora + " UTC (" + s.autoridad + ")";
}

// The public key that checks this station's certificates: the configured private key's, else
// firma.pub in the settings folder. Empty when neither is there; `error` when one is there but
// cannot be read.
fid::firma::TClave ClavePublicaConfigurada(std::string& error) {
  // The private key wins over firma.pub even when both exist. A read failure leaves the reason in
  // `error` and returns an empty key; if neither file exists, the key is empty and `error` is left
  // untouched.
  const std::string privada = RutaDeLaClave(LeerConfigFirma());
  try {
    if (Existe(privada)) return fid::firma::CargarClavePrivada(privada).Publica();
    const std::string publica = CarpetaDeLaClave() + "/" + fid::firma::kArchivoClavePublica;
    if (Existe(publica)) return fid::firma::CargarClavePublica(publica);
  } catch (const fid::firma::EFirma& e) {
    error = e.what();
  }
  return {};
}

}  // namespace

// Absent entries read as empty strings, which callers treat as "default" (key, CA) or "none"
// (server).
TConfigFirma LeerConfigFirma() {
  TIniFile ini(RutaIniDelPrograma());
  TConfigFirma c;
  c.clave = ini.ReadString("FIRMA", "Clave", "");
  c.servidorSello = ini.ReadString("FIRMA", "ServidorSello", "");
  c.certificadosSello = ini.ReadString("FIRMA", "CertificadosSello", "");
  return c;
}

// For example "/etc/fid/fidentes.ini" gives "/etc/fid"; an INI path without a slash gives ".".
std::string CarpetaDeLaClave() {
  const std::string ini = RutaIniDelPrograma();
  const size_t barra = ini.rfind('/');
  return barra == std::string::npos ? "." : ini.substr(0, barra);
}

bool CargarFirmante(TFirmante& firmante, std::string& error) {
  // Reset first, so a keyless or failed call leaves no key from an earlier call.
  firmante = {};
  const TConfigFirma config = LeerConfigFirma();
  const std::string ruta = RutaDeLaClave(config);
  // Without a key nothing is signed; a key named in the settings must be there (a share that
  // is not mounted must not turn signed certificates into unsigned ones unnoticed).
  if (config.clave.empty() && !Existe(ruta)) return true;
  try {
    firmante.clave = fid::firma::CargarClavePrivada(ruta);
  } catch (const fid::firma::EFirma& e) {
    error = std::string(e.what()) + ". La constancia no se puede firmar.";
    return false;
  }
  // The timestamp settings are filled only after a key loads, so a keyless `TFirmante` never has a
  // server URL.
  firmante.huella = fid::firma::Huella(firmante.clave);
  firmante.sello.url = config.servidorSello;
  firmante.sello.archivoCA = config.certificadosSello;
  return true;
}

// Returns no lines for an unsigned certificate. The stamp line appears only when a stamp was
// requested, and on failure it gives the reason.
std::vector<std::string> TFirmaHecha::Lineas() const {
  if (huella.empty()) return {};
  std::vector<std::string> lineas{"Firmada con la clave " + huella};
  if (selloPedido)
    lineas.push_back(sello.valido ? "Sello de tiempo: " + LineaDeSello(sello.sello)
                                  : "Sin sello de tiempo: " + sello.motivo +
                                        ". Se pedirá de nuevo con 'fidentes sellar'.");
  return lineas;
}

TFirmaDeCsv FirmarCsv(const std::string& csv, const TFirmante& firmante) {
  TFirmaDeCsv r;
  // Without a key, the result stays empty: no signature, no stamp, no report lines.
  if (!firmante.Firma()) return r;
  r.firma = fid::firma::Firmar(csv, firmante.clave);
  r.hecha.huella = firmante.huella;
  if (!firmante.sello.url.empty()) {
    r.hecha.selloPedido = true;
    // A failed stamp does not undo the signature: `r.sello` stays empty and the reason remains in
    // `hecha.sello.motivo`.
    r.hecha.sello = fid::firma::PedirSello(csv, firmante.sello);
    if (r.hecha.sello.valido) r.sello = r.hecha.sello.sello.respuesta;
  }
  return r;
}

bool SellarPendientes(const std::string& ruta, const TFirmante& firmante,
                      std::vector<std::string>& lineas) {
  std::vector<std::string> csvs;
  struct stat st {};
  // stat follows links here. A folder contributes only its regular files named Constancia_*.csv,
  // in name order; any other path is taken as one certificate.
  if (::stat(ruta.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    const QDir dir(QFile::decodeName(ruta.c_str()));
    for (const QString& q : dir.entryList({"Constancia_*.csv"}, QDir::Files, QDir::Name))
      csvs.push_back(IncluyeSeparador(ruta) + QFile::encodeName(q).toStdString());
  } else {
    csvs.push_back(ruta);
  }
  bool todas = true;
  for (const std::string& csv : csvs) {
    const std::string sig = csv + fid::firma::kExtensionFirma;
    const std::string tsr = csv + fid::firma::kExtensionSello;
    // Unsigned or already stamped certificates are skipped without adding a line.
    if (!Existe(sig) || Existe(tsr)) continue;
    const auto sinSello = [&](const std::string& motivo) {
      lineas.push_back("Sin sello de tiempo: " + csv + ": " + motivo);
      todas = false;
    };
    // A certificate changed after it was signed gets no trusted time.
    const fid::firma::TVerificacion firma =
        fid::firma::VerificarFirmaDeArchivo(csv, firmante.clave.Publica());
    if (!firma.valida) {
      sinSello("la firma no es válida: " + firma.motivo);
      continue;
    }
    const fid::firma::TResultadoSello r = fid::firma::PedirSelloDeArchivo(csv, firmante.sello);
    if (!r.valido) {
      sinSello(r.motivo);
      continue;
    }
    // Creates the `.tsr` only if it does not exist yet, returning an errno value; 0 means written.
    const int e = fid::common::EscribirArchivoNuevo(tsr, r.sello.respuesta);
    if (e == EEXIST) continue;  // stamped meanwhile by another run
    if (e != 0) {
      sinSello("no se pudo escribir " + tsr + MotivoDelSistema(e));
      continue;
    }
    lineas.push_back("Sellada: " + csv + ", " + LineaDeSello(r.sello));
  }
  return todas;
}

// An explicit `clavePublica` path overrides the configured key, and an empty `caSello` means the
// configured CA file. `falla` is only ever set, never cleared, so it accumulates across calls.
void VerificarFirmaYSello(const std::string& csv, const std::string& clavePublica,
                          const std::string& caSello, bool exigirFirma,
                          std::vector<std::string>& lineas, bool& falla) {
  std::string error;
  fid::firma::TClave clave;
  // `ClavePublicaConfigurada` reports through `error`; only loading an explicit path can throw
  // here.
  try {
    clave = clavePublica.empty() ? ClavePublicaConfigurada(error)
                                 : fid::firma::CargarClavePublica(clavePublica);
  } catch (const fid::firma::EFirma& e) {
    error = e.what();
  }
  const std::string sig = csv + fid::firma::kExtensionFirma;
  if (!Existe(sig)) {
    // Without a key anywhere the check says what it always said.
    if (exigirFirma || !clave.Vacia() || !clavePublica.empty()) lineas.push_back("Sin firma");
    // A missing signature fails only when one is required.
    falla = falla || exigirFirma;
    return;
  }
  if (clave.Vacia()) {
    lineas.push_back("Firma: sin comprobar: " +
                     (error.empty() ? "no hay clave pública; indíquela con --clave-publica RUTA"
                                    : error));
    // A signature that cannot be checked fails when signing is required or when an explicitly
    // given key could not be loaded.
    falla = falla || exigirFirma || !clavePublica.empty();
  } else {
    const fid::firma::TVerificacion v = fid::firma::VerificarFirmaDeArchivo(csv, clave);
    if (v.valida) {
      lineas.push_back("Firma: válida (clave " + fid::firma::Huella(clave) + ")");
    } else {
      lineas.push_back("Firma: NO VÁLIDA: " + v.motivo);
      falla = true;
    }
  }
  // A missing stamp is reported but does not set `falla`.
  if (!Existe(csv + fid::firma::kExtensionSello)) {
    lineas.push_back("Sin sello de tiempo");
    return;
  }
  const fid::firma::TResultadoSello s = fid::firma::VerificarSelloDeArchivo(
      csv, caSello.empty() ? LeerConfigFirma().certificadosSello : caSello);
  if (s.valido) {
    lineas.push_back("Sello de tiempo: válido, " + LineaDeSello(s.sello));
  } else {
    lineas.push_back("Sello de tiempo: NO VÁLIDO: " + s.motivo);
    falla = true;
  }
}

}  // namespace fid::app
