#pragma once
// The bytes of an Excel 97-2003 workbook: BIFF8 records in a "Workbook" stream inside an OLE2
// compound file.
#include <QVariant>
#include <string>
#include <vector>

namespace nvo {

// Rows a BIFF8 sheet holds, and columns.
constexpr size_t kFilasPorHojaXls = 65536;
constexpr size_t kColumnasXls = 256;

struct THojaXls {
  std::string Nombre;
  std::vector<const std::vector<QVariant>*> Filas;  // the first row is bolded (captions)
};

// QMetaType ids whose values are written, and printed, as numbers.
bool EsTipoNumerico(int tipo);

// The whole workbook file. Numbers, dates, times and booleans keep their type; other values
// are text; invalid and empty values leave the cell blank. Rows and columns beyond the limits
// above are the caller's to split.
std::string LibroXls(const std::vector<THojaXls>& hojas);

// A compound file (sector size 512, no mini stream) holding a single stream; a stream shorter
// than the 4096-byte mini-stream cutoff is padded with zeros up to it.
std::string ArchivoCompuesto(const std::u16string& nombre, std::string flujo);

}  // namespace nvo
