/*
 * Sends a plain-text mail through an SMTP or SMTPS server with libcurl and reports the outcome as
 * text, empty on success. EnviarCorreo first checks the account with ProblemaDeCuenta, then builds
 * the whole message with MensajeDeCorreo and hands it to libcurl through the Leer read callback,
 * which moves a TLectura cursor over that one string. Text that reaches a header goes through
 * SinControles or EsDireccion first, and a non-ASCII subject is sent as encoded words.
 * SepararDirecciones turns a comma list into the recipient list.
 */
#include "update/Correo.h"

#include <curl/curl.h>

#include <QByteArray>
#include <QDateTime>
#include <QRandomGenerator>
#include <QTimeZone>
#include <QUrl>
#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>

#include "common/NvoTexto.h"

namespace fid::update {
namespace {

// Deleters that let unique_ptr free the easy handle and the recipient list on every return path.
struct TLiberarCurl {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct TLiberarLista {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// Control characters (CR and LF above all) would end the header and start another.
std::string SinControles(const std::string& s) {
  std::string r = s;
  for (char& c : r)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
  return r;
}

bool EsAscii(const std::string& s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// An addr-spec without display name, comments or anything a header could be bent with.
bool EsDireccion(const std::string& d) {
  const size_t arroba = d.find('@');
  // Exactly one '@', with something on both sides, and at most 254 bytes in all: "@b", "a@" and
  // "a@b@c" all fail.
  if (arroba == std::string::npos || arroba == 0 || arroba + 1 >= d.size() ||
      d.find('@', arroba + 1) != std::string::npos || d.size() > 254)
    return false;
  for (unsigned char c : d)
    if (c <= 0x20 || c >= 0x7f || std::strchr("<>()[],;:\\\"", c) != nullptr) return false;
  return true;
}

// RFC 2047 "B" words of at most 75 characters, each on its own folded line, cut between whole
// UTF-8 characters.
std::string PalabrasCodificadas(const std::string& texto) {
  std::string r;
  size_t i = 0;
  // Each pass takes the longest run from i that ends on a character boundary and stays within 45
  // bytes; 100 ASCII bytes give words of 45, 45 and 10 bytes.
  while (i < texto.size()) {
    size_t fin = i;
    // 45 bytes give 60 base64 characters: with "=?UTF-8?B?" and "?=" within 75.
    while (fin < texto.size()) {
      size_t siguiente = fin + 1;
      // Bytes of the form 10xxxxxx continue a UTF-8 character, so they stay with the byte that
      // leads it.
      while (siguiente < texto.size() && (static_cast<unsigned char>(texto[siguiente]) & 0xC0) == 0x80)
        ++siguiente;
      if (siguiente - i > 45) break;
      fin = siguiente;
    }
    // A run over 45 bytes with no boundary, which only malformed input produces, still advances
    // one byte so the loop ends.
    if (fin == i) fin = i + 1;
    // Each word after the first goes on a continuation line: CRLF followed by a space folds the
    // header.
    if (!r.empty()) r += "\r\n ";
    r += "=?UTF-8?B?" +
         QByteArray::fromRawData(texto.data() + i, static_cast<qsizetype>(fin - i))
             .toBase64()
             .toStdString() +
         "?=";
    i = fin;
  }
  return r;
}

struct TLectura {
  const std::string* texto;
  size_t pos = 0;
};

size_t Leer(char* destino, size_t tam, size_t n, void* p) {
  TLectura& l = *static_cast<TLectura*>(p);
  // libcurl's buffer holds tam * n bytes; returning 0 once pos reaches the end tells it the upload
  // is complete.
  const size_t k = std::min(tam * n, l.texto->size() - l.pos);
  std::memcpy(destino, l.texto->data() + l.pos, k);
  l.pos += k;
  return k;
}

void Iniciar() {
  // libcurl's global setup runs once per process, however many threads send mail.
  static std::once_flag una;
  std::call_once(una, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

// Splits on commas, trims each piece and drops empty ones: "a, ,b," gives {"a","b"}, and an empty
// string gives an empty list.
std::vector<std::string> SepararDirecciones(const std::string& lista) {
  std::vector<std::string> r;
  size_t i = 0;
  // `<=` lets the last piece, with no comma after it, be read: find returns npos and the cut is
  // clamped to the string's end.
  while (i <= lista.size()) {
    const size_t coma = std::min(lista.find(',', i), lista.size());
    const std::string d = Trim(lista.substr(i, coma - i));
    if (!d.empty()) r.push_back(d);
    i = coma + 1;
  }
  return r;
}

std::string ProblemaDeCuenta(const TCuentaCorreo& c) {
  const std::string s = Trim(c.servidor);
  const bool smtp = StartsText("smtp://", s), smtps = StartsText("smtps://", s);
  if (!smtp && !smtps)
    return "El servidor de correo debe escribirse smtp://servidor:puerto o smtps://servidor:puerto; "
           "dice \"" + SinControles(s) + "\".";
  const std::string resto = s.substr(smtp ? 7 : 8);
  // An '@' after the scheme would put user information in the address; the credentials belong in
  // their own fields.
  if (resto.empty() || resto.find('@') != std::string::npos)
    return "El servidor de correo se escribe sin usuario ni contraseña (van en Usuario y "
           "Contrasena): smtp://servidor:puerto.";
  if (!EsDireccion(c.de)) return "El remitente (De) no es una dirección de correo: \"" + SinControles(c.de) + "\".";
  if (c.para.empty()) return "Falta a quién enviar el correo (Para).";
  for (const auto& d : c.para)
    if (!EsDireccion(d)) return "Un destinatario (Para) no es una dirección de correo: \"" + SinControles(d) + "\".";
  // Empty means the account can be used; every other return is a message naming the bad field.
  return "";
}

std::string MensajeDeCorreo(const TCuentaCorreo& c, const std::string& asunto,
                            const std::string& cuerpo, long long segundosUnix) {
  const std::string a = SinControles(asunto);
  std::string para;
  for (const auto& d : c.para) para += (para.empty() ? "" : ", ") + SinControles(d);
  const QDateTime fecha = QDateTime::fromSecsSinceEpoch(segundosUnix, QTimeZone::systemTimeZone());
  // The domain is what follows the sender's '@'; without one, npos + 1 wraps to 0 and the whole
  // address is used.
  const std::string dominio = c.de.substr(c.de.find('@') + 1);
  // 16 hex digits of the send time plus 8 random hex digits make 24 characters, well inside the 40
  // bytes.
  char id[40];
  std::snprintf(id, sizeof id, "%016llx%08x", static_cast<unsigned long long>(segundosUnix),
                QRandomGenerator::global()->generate());
  std::string m;
  m += "From: " + SinControles(c.de) + "\r\n";
  m += "To: " + para + "\r\n";
  m += "Subject: " + (EsAscii(a) ? a : PalabrasCodificadas(a)) + "\r\n";
  m += "Date: " + fecha.toString(Qt::RFC2822Date).toStdString() + "\r\n";
  m += "Message-ID: <" + std::string(id) + ".fidentes@" + SinControles(dominio) + ">\r\n";
  m += "MIME-Version: 1.0\r\n";
  m += "Content-Type: text/plain; charset=UTF-8\r\n";
  m += "Content-Transfer-Encoding: base64\r\n\r\n";
  // CRLF first becomes LF and then every LF becomes CRLF, so bare LF and CRLF both end as one CRLF
  // with no doubled CR.
  std::string texto = ReplaceAll(ReplaceAll(cuerpo, "\r\n", "\n"), "\n", "\r\n");
  const std::string b64 = QByteArray::fromStdString(texto).toBase64().toStdString();
  // The base64 body is cut into lines of 76 characters, the MIME limit.
  for (size_t i = 0; i < b64.size(); i += 76) m += b64.substr(i, 76) + "\r\n";
  return m;
}

std::string EnviarCorreo(const TCuentaCorreo& c, const std::string& asunto,
                         const std::string& cuerpo) {
  // The account is checked before libcurl is touched, so a bad address never reaches the server.
  if (std::string p = ProblemaDeCuenta(c); !p.empty()) return p;
  Iniciar();
  std::unique_ptr<CURL, TLiberarCurl> curl(curl_easy_init());
  if (!curl) return "CURLE_FAILED_INIT: No se pudo iniciar el cliente de correo";
  CURL* h = curl.get();
  const std::string mensaje =
      MensajeDeCorreo(c, asunto, cuerpo, QDateTime::currentSecsSinceEpoch());
  TLectura lectura{&mensaje};
  char error[CURL_ERROR_SIZE] = "";
  const std::string servidor = Trim(c.servidor);
  const std::string de = "<" + c.de + ">";
  std::unique_ptr<curl_slist, TLiberarLista> destinos;
  for (const auto& d : c.para) {
    // curl_slist_append returns the list's head, which after the first item is the pointer already
    // held; releasing before reset keeps unique_ptr from freeing the list it is given. On null the
    // list built so far stays owned and is freed on return.
    curl_slist* l = curl_slist_append(destinos.get(), ("<" + d + ">").c_str());
    if (l == nullptr) return "CURLE_OUT_OF_MEMORY: No se pudo preparar el correo";
    destinos.release();
    destinos.reset(l);
  }
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(h, CURLOPT_URL, servidor.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
  // NOSIGNAL keeps libcurl from using signals for its timeouts, so sending can run off the main
  // thread.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  // Plain smtp:// still upgrades to TLS when the server offers it; smtps:// is TLS throughout.
  // A password crosses the network only encrypted: to another machine, STARTTLS is required
  // when logging in (a relay on this machine may be plain).
  if (StartsText("smtp://", servidor)) {
    const QString host = QUrl(QString::fromStdString(servidor)).host();
    const bool local = host.compare("localhost", Qt::CaseInsensitive) == 0 ||
                       host.startsWith("127.") || host == "::1";
    curl_easy_setopt(h, CURLOPT_USE_SSL,
                     static_cast<long>(!c.usuario.empty() && !local ? CURLUSESSL_ALL
                                                                    : CURLUSESSL_TRY));
  }
  // TLS 1.2 is the lowest version accepted, and both the certificate chain and the host name are
  // checked; without archivoCA the default store is used.
  curl_easy_setopt(h, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!c.archivoCA.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, c.archivoCA.c_str());
  if (!c.usuario.empty()) {
    curl_easy_setopt(h, CURLOPT_USERNAME, c.usuario.c_str());
    curl_easy_setopt(h, CURLOPT_PASSWORD, c.contrasena.c_str());
  }
  curl_easy_setopt(h, CURLOPT_MAIL_FROM, de.c_str());
  curl_easy_setopt(h, CURLOPT_MAIL_RCPT, destinos.get());
  curl_easy_setopt(h, CURLOPT_READFUNCTION, Leer);
  curl_easy_setopt(h, CURLOPT_READDATA, &lectura);
  curl_easy_setopt(h, CURLOPT_UPLOAD, 1L);
  // Ten seconds to connect; c.segundos bounds the whole exchange.
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, 10L);
  curl_easy_setopt(h, CURLOPT_TIMEOUT, c.segundos);
  const CURLcode r = curl_easy_perform(h);
  if (r == CURLE_OK) return "";
  // libcurl's error buffer is more specific than the code's generic text and is preferred when
  // filled; code 67 gives "CURLE_67: " followed by that text.
  std::string texto = Trim(error);
  if (texto.empty()) texto = curl_easy_strerror(r);
  // libcurl's own texts never carry the password; the name of the code leads, as for HTTP.
  return "CURLE_" + std::to_string(static_cast<int>(r)) + ": " + texto;
}

}  // namespace fid::update
