#include "ReportesPrueba.h"

#include <cstdio>
#include <map>

#include "TestSupport.h"
#include "db/NvoDBUtils.h"
#include "reports/EstructuraBDOndaris.h"

TZConnection* ConexionPrueba() {
  auto* c = new TZConnection();
  c->HostName = MysqlHost();
  c->Port = MysqlPort();
  c->User = "norvo";
  c->Password = "31ago64";
  c->Connect();
  return c;
}

void DropBDReportes(TZConnection* c, int anio) {
  c->Ejecutar("DROP DATABASE IF EXISTS REPORTES_ONDARIS_" + std::to_string(anio));
}

void CrearTablaReportes(TZConnection* c, int anio, int mes) {
  const TDateTime f = EncodeDate(anio, mes, 1);
  c->Ejecutar("CREATE DATABASE IF NOT EXISTS " + NombreBDReportes(f));
  const std::string t = TablaReportes(nullptr, 0, f);
  c->Ejecutar("DROP TABLE IF EXISTS " + t);
  c->Ejecutar(
      "CREATE TABLE " + t +
      " (`ID` int(11) NOT NULL auto_increment, PRIMARY KEY (`ID`),"
      " `TS` TIMESTAMP NULL DEFAULT CURRENT_TIMESTAMP ON UPDATE CURRENT_TIMESTAMP,"
      " `Borrado` TINYINT(1) UNSIGNED DEFAULT 0, `Extra` BLOB NULL,"
      " `Fecha` datetime default NULL, INDEX IDXFecha(Fecha),"
      " `Tipo` integer(11) default NULL, INDEX IDXTipo(Tipo),"
      " `Clave` varchar(30) default NULL, INDEX IDXClave(Clave),"
      " `Interprete` varchar(200) default NULL, INDEX IDXInterprete(Interprete),"
      " `Titulo` varchar(200) default NULL, INDEX IDXTitulo(Titulo),"
      " `Autor` varchar(200) default NULL, INDEX IDXAutor(Autor),"
      " `FechaFin` datetime default NULL, `Duracion` double default NULL,"
      " `TipoAudio` integer(11) default NULL, `Categoria` varchar(20) default NULL,"
      " `Archivo` varchar(255) default NULL, `Contrato` varchar(50) default NULL,"
      " `Fuente` varchar(25) default NULL, `Usuario` varchar(100) default NULL,"
      " `Error` varchar(200) default NULL, `Siglas` varchar(20) default NULL,"
      " `Comando` varchar(200) default NULL, `Cue` double default NULL,"
      " `BassChannel` bigint default NULL, INDEX IDXBassChannel(BassChannel),"
      " `VersionOndaris` varchar(20) default NULL)"
      " COLLATE='utf8_general_ci' ENGINE=MyISAM");
}

void InsertarReportes(TZConnection* c, const std::vector<TFilaReporte>& filas) {
  std::map<std::string, std::vector<std::string>> porTabla;
  for (const auto& f : filas) {
    const std::string fin =
        f.segundos < 0 ? "NULL" : FechaHoraSQL(f.fecha + f.segundos / 86400.0);
    char dur[32];
    snprintf(dur, sizeof dur, "%.3f", f.duracion);
    porTabla[TablaReportes(nullptr, 0, f.fecha)].push_back(
        "(" + FechaHoraSQL(f.fecha) + ", " + std::to_string(f.tipo) + ", " + CadenaSQL(f.clave) +
        ", " + CadenaSQL(f.interprete) + ", " + CadenaSQL(f.titulo) + ", " + fin + ", " + dur +
        ", " + std::to_string(f.tipoAudio) + ", " + CadenaSQL(f.fuente) + ")");
  }
  for (auto& [tabla, valores] : porTabla)
    for (size_t i = 0; i < valores.size(); i += 1000) {
      std::string sql = "INSERT INTO " + tabla +
                        " (Fecha, Tipo, Clave, Interprete, Titulo, FechaFin, Duracion, TipoAudio,"
                        " Fuente) VALUES ";
      for (size_t k = i; k < valores.size() && k < i + 1000; ++k)
        sql += (k == i ? "" : ", ") + valores[k];
      c->Ejecutar(sql);
    }
}
