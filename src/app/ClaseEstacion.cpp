#include "app/ClaseEstacion.h"

#include "app/FidentesEstaciones.h"

std::string CarpetaConSeparador(const std::string& carpeta) {
  // An empty box would become "/", the root of the disk, where every proof would land.
  if (carpeta.empty() || carpeta.back() == '/') return carpeta;
  return carpeta + "/";
}

void TClaseEstacion::GetColumns(TColumnDefinitionArray& columnas) const {
  columnas.clear();
  AddColumn(columnas, "Cast(Nombre as Char(50)) as Nombre", "Estación", 1, 50, true, false, -1, -1,
            0, false, true);
  AddColumn(columnas, "Cast(CabinaIP as Char(50)) as CabinaIP", "Computadora", 1, 50, true, false,
            -1, -1, 0, false, true);
  AddColumn(columnas, "Cast(RutaAuralog as Char(200)) as RutaAuralog", "Ruta Auralog", 1, 50, true,
            false, -1, -1, 0, false, true);
  AddColumn(columnas, "Cast(RutaGuardar as Char(200)) as RutaGuardar", "Ruta Guardar", 1, 50, true,
            false, -1, -1, 0, false, true);
}

std::string TClaseEstacion::MotivoNombreRechazado(const std::string& nombre) const {
  // With --todas --salida the name becomes a folder inside CARPETA, and these two name
  // CARPETA itself and the folder above it.
  if (CarpetaDeEstacionReservada(nombre))
    return "El nombre de la estación no puede ser \".\" ni \"..\": son nombres reservados de "
           "carpetas";
  return "";
}

void TClaseEstacion::BeforePost(TDataSet& datos) const {
  for (const char* campo : {"RutaAuralog", "RutaGuardar"}) {
    TField& f = datos.FieldByName(campo);
    if (!f.IsNull()) f.SetString(CarpetaConSeparador(f.AsString()));
  }
}

const TClaseEstacion& ClaseEstacion() {
  static const TClaseEstacion clase;
  return clase;
}
