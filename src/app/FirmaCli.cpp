/*
 * Runs the command-line forms for the station's signing key and for adding trusted timestamps to
 * certificates that are already signed. `FirmaDesdeLineaDeComandos` either creates the Ed25519 key
 * pair in the settings folder or prints the public key as PEM with its fingerprint.
 * `SellarDesdeLineaDeComandos` checks that its target exists and that both a key and a timestamp
 * server are configured, then has `SellarPendientes` stamp each pending certificate and prints the
 * lines it collects. `SellarCarpetasEscritas` does the same stamping for folders a run has just
 * written, and does nothing when signing or stamping is not configured. Exit codes are 2 for usage
 * or setup problems, 1 for failures and 0 for success.
 */
#include "app/FirmaCli.h"

#include <sys/stat.h>

#include <iostream>
#include <set>

#include "app/FirmaDeConstancia.h"
#include "firma/Claves.h"

namespace fid::app {

// Printed to `errores` whenever the `firma` arguments match none of the accepted forms.
const char kUsoFirma[] =
    "  fidentes firma crear [--reemplazar]\n"
    "                  crea la clave de firma de la estación (Ed25519): firma.key (solo\n"
    "                  legible por su dueño) y firma.pub en la carpeta de fidentes.ini, y\n"
    "                  muestra su huella; una clave existente se conserva con la fecha\n"
    "                  en el nombre solo con --reemplazar\n"
    "  fidentes firma mostrar\n"
    "                  muestra la clave pública (PEM) y su huella, para publicarlas\n";
const char kUsoSellar[] =
    "  fidentes sellar CONSTANCIA.csv|CARPETA\n"
    "                  pide a [FIRMA] ServidorSello el sello de tiempo de cada constancia\n"
    "                  firmada que aún no lo tiene y lo escribe junto a ella (.tsr)\n";

namespace {

// Uses lstat, so a symbolic link counts as existing even when its target is missing.
bool Existe(const std::string& ruta) {
  struct stat st {};
  return ::lstat(ruta.c_str(), &st) == 0;
}

}  // namespace

int FirmaDesdeLineaDeComandos(const std::vector<std::string>& args, std::ostream& salida,
                              std::ostream& errores) {
  // Accepted forms are {_, "crear"}, {_, "crear", "--reemplazar"} and {_, "mostrar"}; for example
  // {_, "crear", "--otro"} sets `crear`, leaves `reemplazar` false with size 3, and is rejected
  // with exit 2.
  const bool crear = args.size() >= 2 && args[1] == "crear";
  const bool reemplazar = crear && args.size() == 3 && args[2] == "--reemplazar";
  const bool mostrar = args.size() == 2 && args[1] == "mostrar";
  if (!(crear && (args.size() == 2 || reemplazar)) && !mostrar) {
    errores << "Uso:\n" << kUsoFirma;
    return 2;
  }
  try {
    if (crear) {
      const std::string carpeta = CarpetaDeLaClave();
      const std::string huella = fid::firma::CrearClave(carpeta, reemplazar);
      salida << "Clave de firma creada: " << carpeta << "/" << fid::firma::kArchivoClavePrivada
             << " (privada) y " << carpeta << "/" << fid::firma::kArchivoClavePublica
             << " (pública)\nHuella: " << huella << "\n";
      // The new key is made beside the INI, but a path in [FIRMA] Clave is the one used for
      // signing, so the user is warned; the exit code is still 0.
      if (!LeerConfigFirma().clave.empty())
        errores << "Aviso: [FIRMA] Clave indica otra clave; es la que firma las constancias.\n";
      return 0;
    }
    const TConfigFirma config = LeerConfigFirma();
    // `mostrar` looks at the configured key path first, the same choice the signing code makes.
    const std::string privada =
        config.clave.empty() ? CarpetaDeLaClave() + "/" + fid::firma::kArchivoClavePrivada
                             : config.clave;
    const std::string publica = CarpetaDeLaClave() + "/" + fid::firma::kArchivoClavePublica;
    fid::firma::TClave clave;
    // A private key yields its public half. firma.pub is read only when no key is configured, so a
    // configured key that is absent is an error rather than a quiet fallback to firma.pub.
    if (Existe(privada))
      clave = fid::firma::CargarClavePrivada(privada).Publica();
    else if (config.clave.empty() && Existe(publica))
      clave = fid::firma::CargarClavePublica(publica);
    else
      throw fid::firma::EFirma("No hay clave de firma (" + privada +
                               "); créela con: fidentes firma crear");
    salida << fid::firma::ClavePublicaPem(clave) << "Huella: " << fid::firma::Huella(clave)
           << "\n";
    return 0;
  } catch (const fid::firma::EFirma& e) {
    errores << e.what() << "\n";
    return 1;
  }
}

namespace {

// The configured key and authority; false with the reason when either is missing.
bool FirmanteParaSellar(TFirmante& firmante, std::string& error) {
  if (!CargarFirmante(firmante, error)) return false;
  // `CargarFirmante` succeeds without loading a key when none is configured and the default file
  // is absent, so the key is checked separately here.
  if (!firmante.Firma()) {
    error = "No hay clave de firma con que comprobar las constancias; créela con: fidentes "
            "firma crear";
    return false;
  }
  if (firmante.sello.url.empty()) {
    error = "No hay autoridad de sellado: indique su dirección en [FIRMA] ServidorSello.";
    return false;
  }
  return true;
}

}  // namespace

int SellarDesdeLineaDeComandos(const std::vector<std::string>& args, std::ostream& salida,
                               std::ostream& errores) {
  // Exactly the subcommand and one path: a single CSV or a folder of certificates.
  if (args.size() != 2) {
    errores << "Uso:\n" << kUsoSellar;
    return 2;
  }
  if (!Existe(args[1])) {
    errores << "No existe " << args[1] << "\n";
    return 2;
  }
  TFirmante firmante;
  std::string error;
  if (!FirmanteParaSellar(firmante, error)) {
    errores << error << "\n";
    return 2;
  }
  std::vector<std::string> lineas;
  // `todas` is false when any certificate that was tried could not be stamped, which gives exit
  // code 1.
  const bool todas = SellarPendientes(args[1], firmante, lineas);
  for (const auto& l : lineas) salida << l << "\n";
  // Failures also produce lines, so an empty list means nothing was pending: no `.sig` lacked its
  // `.tsr`.
  if (lineas.empty()) salida << "No hay constancias firmadas sin sello de tiempo en " << args[1]
                             << "\n";
  salida.flush();
  return todas ? 0 : 1;
}

void SellarCarpetasEscritas(const std::vector<std::string>& carpetas, std::ostream& salida) {
  TFirmante firmante;
  std::string error;
  // A missing key, a missing server or a key that fails to load all return silently; the loading
  // error is dropped.
  if (!CargarFirmante(firmante, error) || !firmante.Firma() || firmante.sello.url.empty()) return;
  std::vector<std::string> lineas;
  // The set removes duplicate folders and stamps them in sorted order. Failures still show up
  // among the lines, although the returned flag is ignored.
  for (const std::string& c : std::set<std::string>(carpetas.begin(), carpetas.end()))
    if (!c.empty()) SellarPendientes(c, firmante, lineas);
  if (lineas.empty()) return;
  salida << "Sellos de tiempo pendientes:\n";
  for (const auto& l : lineas) salida << "  " << l << "\n";
  salida.flush();
}

}  // namespace fid::app
