#pragma once
// The certificate signed with the station group's key and stamped with a trusted time, and both
// checked: the settings ([FIRMA]), the key that signs a batch, `fidentes sellar`.
#include <string>
#include <vector>

#include "firma/Claves.h"
#include "firma/Sellos.h"

namespace fid::app {

// [FIRMA] in the program's INI. Clave: the private key (firma.key in the settings folder when
// unset); ServidorSello: the time-stamping authority's URL (no stamp when unset);
// CertificadosSello: PEM of the authorities trusted to sign stamps (the system's when unset).
struct TConfigFirma {
  std::string clave;
  std::string servidorSello;
  std::string certificadosSello;
};
TConfigFirma LeerConfigFirma();
// The folder of firma.key and firma.pub: the one of the program's INI.
std::string CarpetaDeLaClave();

// What signs the certificates of a batch: a key, when one exists, and the stamp's options.
struct TFirmante {
  fid::firma::TClave clave;  // empty: nothing is signed
  std::string huella;
  fid::firma::TOpcionesSello sello;  // url empty: no stamp is asked for
  bool Firma() const { return !clave.Vacia(); }
};
// The configured key: none when its file does not exist (nothing is signed, as before keys);
// false with the reason when it exists but cannot be used (readable by others, not Ed25519...).
bool CargarFirmante(TFirmante& firmante, std::string& error);

// What signing one certificate gave, for the final report and the PDF.
struct TFirmaHecha {
  std::string huella;      // empty: not signed
  bool selloPedido = false;
  fid::firma::TResultadoSello sello;
  // "Firmada con la clave SHA256:..." and the stamp's line, or "Sin sello de tiempo: CAUSA.
  // Se pedirá de nuevo con 'fidentes sellar'."; empty when not signed.
  std::vector<std::string> Lineas() const;
};

// Signs the CSV's bytes and, with a stamping authority, asks for their stamp: the signature
// (64 bytes) and the stamp's reply go beside the CSV as .sig and .tsr.
struct TFirmaDeCsv {
  std::string firma;
  std::string sello;  // DER TimeStampResp; empty without a stamp
  TFirmaHecha hecha;
};
TFirmaDeCsv FirmarCsv(const std::string& csv, const TFirmante& firmante);

// `fidentes sellar`: for a certificate CSV, or every Constancia_*.csv of a folder, that is
// signed (.sig beside it) and has no stamp yet, asks for it and writes the .tsr, whole or
// absent. One line per such certificate ("Sellada: ARCHIVO, FECHA UTC (TSA)" or "Sin sello de
// tiempo: ARCHIVO: CAUSA"); false when any stamp could not be had.
// The signature is checked with the firmante's key first: a certificate changed after it was
// signed gets no stamp.
bool SellarPendientes(const std::string& ruta, const TFirmante& firmante,
                      std::vector<std::string>& lineas);

// `verificar`'s lines on a certificate's signature and stamp. `clavePublica`: a .pub given by
// the user; empty: the configured key's. `caSello`: the stamp's authorities; empty: the
// setting. Adds to `lineas`; `falla` true when the signature or stamp is not valid, or with
// `exigirFirma` when there is none.
void VerificarFirmaYSello(const std::string& csv, const std::string& clavePublica,
                          const std::string& caSello, bool exigirFirma,
                          std::vector<std::string>& lineas, bool& falla);

}  // namespace fid::app
