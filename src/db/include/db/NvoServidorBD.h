#pragma once
// A MySQL server's databases and tables: whether they exist, making a database, and the
// maker's database account.
#include <string>

#include "db/ConexionSQL.h"

bool CrearBaseDeDatos(TZConnection* conexion, const std::string& baseDeDatos, std::string& errores,
                      const std::string& colacion = "");
// `host` takes the forms of DireccionServidor.
bool TablaExiste(const std::string& host, const std::string& baseDeDatos,
                 const std::string& usuario, const std::string& tabla,
                 const std::string& contrasena);
bool TablaExisteEnBD(TZConnection* conexion, const std::string& baseDeDatos,
                     const std::string& tabla);
bool BaseDeDatosExiste(TZConnection* conexion, const std::string& baseDeDatos);
bool BaseDeDatosExisteEnServidor(const std::string& host, const std::string& usuario,
                                 const std::string& contrasena, const std::string& baseDeDatos);

// The maker's database account: user "norvo" and a password setting ("31ago64" until set),
// which is also the access code for reverting a database's program version.
std::string UsuarioBD();
std::string ContrasenaBD();
void PonerContrasenaBD(const std::string& contrasena);
