#pragma once
// One e-mail over SMTP through libcurl: smtp:// with STARTTLS whenever the server offers it,
// smtps:// with TLS from the start, the peer's certificate and name always checked. The message
// is plain UTF-8 text; names and texts with line breaks cannot add headers.
#include <string>
#include <vector>

namespace fid::update {

struct TCuentaCorreo {
  std::string servidor;  // smtp://host:port or smtps://host:port, no user in it
  std::string usuario, contrasena;  // empty user: no login
  std::string de;
  std::vector<std::string> para;
  std::string archivoCA;  // certificate authorities (PEM); empty: the system's
  long segundos = 30;     // the whole exchange gives up after this long
};

// "Para" as written in the settings: addresses separated by commas, blanks around them dropped.
std::vector<std::string> SepararDirecciones(const std::string& lista);
// Why the account cannot send (a server that is not smtp:// or smtps://, or names a user, an
// address that is not one); empty when it can. Never quotes the password.
std::string ProblemaDeCuenta(const TCuentaCorreo& cuenta);
// The whole message: headers (the subject as RFC 2047 UTF-8 words when not plain ASCII; every
// control character of a header turned into a blank) and the body in base64.
std::string MensajeDeCorreo(const TCuentaCorreo& cuenta, const std::string& asunto,
                            const std::string& cuerpo, long long segundosUnix);
// Sends it; empty on success, else the cause ("CURLE_COULDNT_CONNECT: ..."), never the password.
std::string EnviarCorreo(const TCuentaCorreo& cuenta, const std::string& asunto,
                         const std::string& cuerpo);

}  // namespace fid::update
