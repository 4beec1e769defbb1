#pragma once
// Umbrella of the connection and query helpers every part of the program goes through.
#include "common/NvoTexto.h"
#include "db/NvoConexiones.h"
#include "db/NvoConsultas.h"
#include "db/NvoFormatoErrores.h"
#include "db/NvoMuestraErrores.h"
#include "db/NvoTablasEnMemoria.h"
#include "db/NvoTextoSQL.h"
#include "db/ConexionSQL.h"
