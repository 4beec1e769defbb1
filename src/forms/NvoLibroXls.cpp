/*
 * Writes a list of sheets as a BIFF8 workbook inside an OLE2 compound file that holds a single
 * "Workbook" stream. LibroXls first builds each sheet body with Hoja, which turns cells into
 * NUMBER, LABELSST or BOOLERR records through Celda and fills one shared TTablaCadenas. Only then
 * does it write the globals, which end with that string table, and patch each BOUNDSHEET with the
 * stream offset of its sheet's BOF. Column widths are measured over every sheet, so all sheets
 * share them. ArchivoCompuesto then lays the stream out in 512-byte sectors with its directory,
 * FAT and DIFAT.
 */
#include "forms/NvoLibroXls.h"

#include <QDate>
#include <QDateTime>
#include <QTime>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <unordered_map>

namespace nvo {
namespace {

// ---- little-endian bytes ----

void U8(std::string& s, uint8_t v) { s.push_back(static_cast<char>(v)); }
void U16(std::string& s, uint16_t v) {
  U8(s, v & 0xFF);
  U8(s, v >> 8);
}
void U32(std::string& s, uint32_t v) {
  U16(s, v & 0xFFFF);
  U16(s, v >> 16);
}
// The double's IEEE-754 bits, low word first, as NUMBER cells store them.
void F64(std::string& s, double v) {
  uint64_t b;
  std::memcpy(&b, &v, sizeof b);
  U32(s, static_cast<uint32_t>(b));
  U32(s, static_cast<uint32_t>(b >> 32));
}
// Overwrites four bytes already written, for offsets known only later; pos + 4 must lie within s.
void PonerU32(std::string& s, size_t pos, uint32_t v) {
  for (int i = 0; i < 4; ++i) s[pos + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// ---- BIFF8 ----

constexpr size_t kMaxDatos = 8224;  // data bytes of one record; more goes into CONTINUE

// A record is its 16-bit type, its 16-bit data length, then the data; longer data must be split by
// the caller, as the string table does.
void Registro(std::string& s, uint16_t tipo, const std::string& datos) {
  if (datos.size() > kMaxDatos) throw std::logic_error("registro BIFF demasiado largo");
  U16(s, tipo);
  U16(s, static_cast<uint16_t>(datos.size()));
  s += datos;
}

// Text as Excel stores it: one byte per character when all fit in Latin-1, else UTF-16LE.
struct TTextoXls {
  bool ancho = false;
  size_t largo = 0;  // characters (UTF-16 units)
  std::string bytes;
};

TTextoXls Texto(const QString& q) {
  // A cell holds at most 32767 characters; never cut a surrogate pair in two.
  qsizetype n = std::min<qsizetype>(q.size(), 32767);
  // E.g. 40000 units whose 32767th is a high surrogate keep 32766, so the pair is dropped whole.
  if (n < q.size() && n > 0 && q.at(n - 1).isHighSurrogate()) --n;
  TTextoXls t;
  t.largo = static_cast<size_t>(n);
  // A single unit above 0xFF makes the whole string two bytes per unit: "Año" stays 3 bytes, while
  // "€" needs UTF-16.
  for (qsizetype i = 0; i < n && !t.ancho; ++i) t.ancho = q.at(i).unicode() > 0xFF;
  t.bytes.reserve(t.largo * (t.ancho ? 2 : 1));
  for (qsizetype i = 0; i < n; ++i) {
    const char16_t c = q.at(i).unicode();
    if (t.ancho) {
      U16(t.bytes, c);
    } else {
      U8(t.bytes, static_cast<uint8_t>(c));
    }
  }
  return t;
}

// XLUnicodeString (16-bit count) or ShortXLUnicodeString (8-bit count).
std::string CadenaXls(const QString& q, bool corta) {
  // A short string is cut to 255 units first (254 when that would split a pair) so its count fits
  // one byte; the long form relies on Texto's 32767 limit to fit 16 bits. The flags byte after the
  // count is 1 for UTF-16.
  const TTextoXls t = Texto(corta ? q.left(255) : q);
  std::string s;
  if (corta) {
    U8(s, static_cast<uint8_t>(t.largo));
  } else {
    U16(s, static_cast<uint16_t>(t.largo));
  }
  U8(s, t.ancho ? 1 : 0);
  return s + t.bytes;
}

enum : uint16_t {
  kBof = 0x0809,
  kEof = 0x000A,
  kInterfaceHdr = 0x00E1,
  kMms = 0x00C1,
  kInterfaceEnd = 0x00E2,
  kWriteAccess = 0x005C,
  kCodePage = 0x0042,
  kDsf = 0x0161,
  kTabId = 0x013D,
  kFnGroupCount = 0x009C,
  kWindowProtect = 0x0019,
  kProtect = 0x0012,
  kPassword = 0x0013,
  kProt4Rev = 0x01AF,
  kProt4RevPass = 0x01BC,
  kBackup = 0x0040,
  kHideObj = 0x008D,
  kWindow1 = 0x003D,
  kDateMode = 0x0022,
  kPrecision = 0x000E,
  kRefreshAll = 0x01B7,
  kBookBool = 0x00DA,
  kFont = 0x0031,
  kFormat = 0x041E,
  kXf = 0x00E0,
  kStyle = 0x0293,
  kBoundSheet = 0x0085,
  kCountry = 0x008C,
  kSst = 0x00FC,
  kContinue = 0x003C,
  kExtSst = 0x00FF,
  kDefColWidth = 0x0055,
  kColInfo = 0x007D,
  kDimensions = 0x0200,
  kWindow2 = 0x023E,
  kNumber = 0x0203,
  kLabelSst = 0x00FD,
  kBoolErr = 0x0205,
};

// Cell formats: 15 is the default; the rest follow it.
enum : uint16_t { kXfGeneral = 15, kXfEncabezado, kXfFecha, kXfFechaHora, kXfHora };

// Type 0x0005 opens the globals and 0x0010 a worksheet, as LibroXls and Hoja pass them.
std::string Bof(uint16_t tipo) {
  std::string d;
  U16(d, 0x0600);  // BIFF8
  U16(d, tipo);
  U16(d, 0x0DBB);  // build and year of the writing application, as Excel 97 writes them
  U16(d, 0x07CC);
  U32(d, 0);
  U32(d, 0x06);
  return d;
}

std::string U16s(std::initializer_list<uint16_t> vs) {
  std::string d;
  for (auto v : vs) U16(d, v);
  return d;
}

std::string Fuente(bool negrita) {
  std::string d;
  U16(d, 200);              // 10 points, in twips
  U16(d, negrita ? 1 : 0);  // older readers look here for bold, Excel at the weight
  U16(d, 0x7FFF);  // automatic colour
  U16(d, negrita ? 700 : 400);
  U16(d, 0);
  U8(d, 0);
  U8(d, 0);
  U8(d, 0);
  U8(d, 0);
  return d + CadenaXls("Arial", true);
}

std::string Xf(uint16_t fuente, uint16_t formato, bool estilo, uint8_t usados) {
  std::string d;
  U16(d, fuente);
  U16(d, formato);
  U16(d, estilo ? 0xFFF5 : 0x0001);  // locked; a style, or a cell format on style 0
  U8(d, 0x20);                       // general, bottom-aligned
  U8(d, 0);
  U8(d, 0);
  U8(d, usados);
  U32(d, 0);  // no borders
  U32(d, 0);
  U16(d, 0x20C0);  // pattern colours: automatic
  return d;
}

// The value of one cell as it is written.
struct TCelda {
  // xf names the cell format record; sst is the text's index in the shared table and means
  // something only for Texto.
  enum TTipo { Vacia, Numero, Texto, Logico } tipo = Vacia;
  double numero = 0;
  uint16_t xf = kXfGeneral;
  uint32_t sst = 0;
  bool logico = false;
};

// Days since 1899-12-30, the serial Excel's 1900 date system uses from March 1900 on.
double Serial(const QDate& d) { return static_cast<double>(QDate(1899, 12, 30).daysTo(d)); }
// A time as a fraction of a day: 12:00 gives 0.5, and with Serial, 1900-03-01 12:00 gives 61.5.
double Fraccion(const QTime& t) { return t.msecsSinceStartOfDay() / 86400000.0; }

class TTablaCadenas {
 public:
  // Every call counts toward total_, the reference count the SST header reports, while each
  // distinct text gets the next index once: "a", "b", "a" give 0, 1, 0 with a total of 3 and 2
  // unique.
  uint32_t Indice(const QString& q) {
    ++total_;
    auto [it, nueva] = indices_.try_emplace(q, static_cast<uint32_t>(orden_.size()));
    if (nueva) orden_.push_back(q);
    return it->second;
  }
  // SST and its CONTINUE records, then EXTSST, appended to the globals at their stream offset.
  void Escribir(std::string& flujo) const {
    const size_t cuantas = orden_.size();
    // EXTSST marks every porCubeta-th string, at least 8 per bucket and few enough for at most 128
    // buckets: 2000 strings give 16 per bucket.
    const size_t porCubeta = std::max<size_t>(8, (cuantas + 127) / 128);
    std::string extsst;
    U16(extsst, static_cast<uint16_t>(porCubeta));

    // inicioRegistro is the stream offset of the record being filled; it is exact because flujo is
    // the globals, which open the workbook stream.
    size_t inicioRegistro = flujo.size();
    std::string datos;
    U32(datos, total_);
    U32(datos, static_cast<uint32_t>(cuantas));
    uint16_t tipo = kSst;
    auto cerrar = [&] {
      Registro(flujo, tipo, datos);
      tipo = kContinue;
      datos.clear();
      inicioRegistro = flujo.size();
    };
    for (size_t i = 0; i < cuantas; ++i) {
      const TTextoXls t = Texto(orden_[i]);
      // The 3 below is the 16-bit count plus the flags byte; an empty string needs no character
      // beside them.
      const size_t ancho = t.ancho ? 2 : 1;
      // The count and flags never split from the first character.
      if (datos.size() + 3 + (t.largo > 0 ? ancho : 0) > kMaxDatos) cerrar();
      if (i % porCubeta == 0) {
        // Where the bucket's first string starts: in the stream, and in its record.
        U32(extsst, static_cast<uint32_t>(inicioRegistro + 4 + datos.size()));
        U16(extsst, static_cast<uint16_t>(4 + datos.size()));
        U16(extsst, 0);
      }
      U16(datos, static_cast<uint16_t>(t.largo));
      U8(datos, t.ancho ? 1 : 0);
      size_t hecho = 0;  // characters written
      while (hecho < t.largo) {
        // caben counts whole characters that fit in what is left of the record, so a UTF-16
        // character's two bytes never split across records.
        const size_t caben = std::min(t.largo - hecho, (kMaxDatos - datos.size()) / ancho);
        if (caben == 0) {
          // A string goes on in the next CONTINUE, which starts with its flags again.
          cerrar();
          U8(datos, t.ancho ? 1 : 0);
          continue;
        }
        datos.append(t.bytes, hecho * ancho, caben * ancho);
        hecho += caben;
      }
    }
    // The record in progress is always written, so an empty table still gives an SST holding its
    // two counts.
    cerrar();
    Registro(flujo, kExtSst, extsst);
  }

 private:
  std::unordered_map<QString, uint32_t> indices_;
  std::vector<QString> orden_;
  uint32_t total_ = 0;
};

// Null or invalid values, non-finite numbers and empty text become empty cells that are not
// written; only non-empty text enters the string table.
TCelda Celda(const QVariant& v, TTablaCadenas& sst) {
  TCelda c;
  if (!v.isValid() || v.isNull()) return c;
  const int tipo = v.metaType().id();
  if (tipo == QMetaType::Bool) {
    c.tipo = TCelda::Logico;
    c.logico = v.toBool();
  } else if (EsTipoNumerico(tipo)) {
    const double d = v.toDouble();
    if (!std::isfinite(d)) return c;
    c.tipo = TCelda::Numero;
    c.numero = d;
  } else if (tipo == QMetaType::QDate) {
    c.tipo = TCelda::Numero;
    c.numero = Serial(v.toDate());
    c.xf = kXfFecha;
  } else if (tipo == QMetaType::QDateTime) {
    const QDateTime dt = v.toDateTime();
    c.tipo = TCelda::Numero;
    c.numero = Serial(dt.date()) + Fraccion(dt.time());
    c.xf = kXfFechaHora;
  } else if (tipo == QMetaType::QTime) {
    c.tipo = TCelda::Numero;
    c.numero = Fraccion(v.toTime());
    c.xf = kXfHora;
  } else {
    const QString q = v.toString();
    if (q.isEmpty()) return c;
    c.tipo = TCelda::Texto;
    c.sst = sst.Indice(q);
  }
  return c;
}

// Column width in characters: what the longest value needs, within reason.
size_t AnchoDeValor(const QVariant& v) {
  // The fixed widths are those of the three date formats LibroXls registers; other values count
  // their text's UTF-16 units.
  switch (v.metaType().id()) {
    case QMetaType::QDate:
      return 10;
    case QMetaType::QDateTime:
      return 19;
    case QMetaType::QTime:
      return 8;
    default:
      return static_cast<size_t>(v.toString().size());
  }
}

std::string Hoja(const THojaXls& h, TTablaCadenas& sst, const std::vector<size_t>& anchos,
                 bool primera) {
  std::string s;
  Registro(s, kBof, Bof(0x0010));
  Registro(s, kDefColWidth, U16s({8}));
  for (size_t c = 0; c < anchos.size(); ++c) {
    std::string d;
    U16(d, static_cast<uint16_t>(c));
    U16(d, static_cast<uint16_t>(c));
    // Widths are in 1/256 of a character: a longest value of 20 gives (20 + 2) × 256 = 5632, and
    // any value past 58 is held at 60 characters.
    U16(d, static_cast<uint16_t>(std::clamp<size_t>(anchos[c] + 2, 8, 60) * 256));
    U16(d, kXfGeneral);
    U16(d, 0);
    U16(d, 0);
    Registro(s, kColInfo, d);
  }
  size_t columnas = 0;
  // DIMENSIONS holds the first used row and column and one past the last: rows 0 to Filas.size(),
  // columns 0 to the widest row.
  for (const auto* f : h.Filas) columnas = std::max(columnas, f->size());
  {
    std::string d;
    U32(d, 0);
    U32(d, static_cast<uint32_t>(h.Filas.size()));
    U16(d, 0);
    U16(d, static_cast<uint16_t>(columnas));
    U16(d, 0);
    Registro(s, kDimensions, d);
  }
  for (size_t r = 0; r < h.Filas.size(); ++r) {
    const auto& fila = *h.Filas[r];
    for (size_t c = 0; c < fila.size(); ++c) {
      TCelda celda = Celda(fila[c], sst);
      // Only the first row takes the caption format, and only where no date format was chosen; its
      // empty cells are still skipped.
      if (r == 0 && celda.xf == kXfGeneral) celda.xf = kXfEncabezado;
      if (celda.tipo == TCelda::Vacia) continue;
      std::string d;
      U16(d, static_cast<uint16_t>(r));
      U16(d, static_cast<uint16_t>(c));
      U16(d, celda.xf);
      switch (celda.tipo) {
        case TCelda::Numero:
          F64(d, celda.numero);
          Registro(s, kNumber, d);
          break;
        case TCelda::Texto:
          U32(d, celda.sst);
          Registro(s, kLabelSst, d);
          break;
        case TCelda::Logico:
          U8(d, celda.logico ? 1 : 0);
          // A second byte of 0 marks a boolean rather than an error code.
          U8(d, 0);
          Registro(s, kBoolErr, d);
          break;
        case TCelda::Vacia:
          break;
      }
    }
  }
  // Grid lines, headers and zeros shown; only the first sheet selected.
  Registro(s, kWindow2,
           U16s({static_cast<uint16_t>(primera ? 0x06B6 : 0x00B6), 0, 0, 0x40, 0, 0, 0, 0, 0}));
  Registro(s, kEof, {});
  return s;
}

}  // namespace

// The integer and floating types that Celda writes as numbers.
bool EsTipoNumerico(int tipo) {
  switch (tipo) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::SChar:
    case QMetaType::UChar:
      return true;
    default:
      return false;
  }
}

std::string LibroXls(const std::vector<THojaXls>& hojas) {
  // Refuses an empty list, any sheet over kFilasPorHojaXls rows and any row over kColumnasXls
  // cells before anything is written.
  if (hojas.empty()) throw std::logic_error("libro sin hojas");
  std::vector<size_t> anchos;
  for (const auto& h : hojas) {
    if (h.Filas.size() > kFilasPorHojaXls) throw std::logic_error("hoja con demasiadas filas");
    for (const auto* f : h.Filas) {
      if (f->size() > kColumnasXls) throw std::logic_error("hoja con demasiadas columnas");
      // anchos grows to the widest row of any sheet and keeps each column's widest value, first
      // rows included.
      if (anchos.size() < f->size()) anchos.resize(f->size(), 0);
      for (size_t c = 0; c < f->size(); ++c) anchos[c] = std::max(anchos[c], AnchoDeValor((*f)[c]));
    }
  }

  // Sheets first: their cells fill the shared string table the globals end with.
  TTablaCadenas sst;
  std::vector<std::string> cuerpos;
  for (size_t i = 0; i < hojas.size(); ++i) cuerpos.push_back(Hoja(hojas[i], sst, anchos, i == 0));

  std::string g;
  Registro(g, kBof, Bof(0x0005));
  Registro(g, kInterfaceHdr, U16s({1200}));
  Registro(g, kMms, U16s({0}));
  Registro(g, kInterfaceEnd, {});
  {
    // The writer's name as a string with a 16-bit count, padded with spaces to 112 bytes.
    std::string d = CadenaXls("Fidentes", false);
    d.resize(112, ' ');
    Registro(g, kWriteAccess, d);
  }
  Registro(g, kCodePage, U16s({1200}));  // UTF-16
  Registro(g, kDsf, U16s({0}));
  {
    std::string d;
    // Sheet ids 1 to n, one per sheet in order.
    for (size_t i = 0; i < hojas.size(); ++i) U16(d, static_cast<uint16_t>(i + 1));
    Registro(g, kTabId, d);
  }
  Registro(g, kFnGroupCount, U16s({14}));
  Registro(g, kWindowProtect, U16s({0}));
  Registro(g, kProtect, U16s({0}));
  Registro(g, kPassword, U16s({0}));
  Registro(g, kProt4Rev, U16s({0}));
  Registro(g, kProt4RevPass, U16s({0}));
  Registro(g, kBackup, U16s({0}));
  Registro(g, kHideObj, U16s({0}));
  Registro(g, kWindow1, U16s({0x01E0, 0x005A, 0x3FCF, 0x2A4E, 0x0038, 0, 0, 1, 0x0258}));
  Registro(g, kDateMode, U16s({0}));  // the 1900 date system
  Registro(g, kPrecision, U16s({1}));
  Registro(g, kRefreshAll, U16s({0}));
  Registro(g, kBookBool, U16s({0}));
  // Fonts 0 to 3 and 5 (Excel never reads a font 4): plain, and bold for the captions.
  for (int i = 0; i < 4; ++i) Registro(g, kFont, Fuente(false));
  // The fifth FONT record takes index 5 because index 4 is skipped, which is why the caption XF
  // below names font 5.
  Registro(g, kFont, Fuente(true));
  const char* formatos[] = {"dd/mm/yyyy", "dd/mm/yyyy hh:mm:ss", "hh:mm:ss"};
  for (uint16_t i = 0; i < 3; ++i) {
    std::string d;
    // Custom number formats get indexes 164, 165 and 166 in the order of formatos, which the date
    // XFs below use.
    U16(d, 164 + i);
    Registro(g, kFormat, d + CadenaXls(formatos[i], false));
  }
  // 15 style formats, the default cell format, then captions (font 5) and the date formats.
  Registro(g, kXf, Xf(0, 0, true, 0));
  for (int i = 1; i < 15; ++i) Registro(g, kXf, Xf(0, 0, true, 0xF4));
  // This record is index 15, kXfGeneral, and the next four follow the enum after it in order (16
  // captions, 17 to 19 date, date-time and time), so reordering them changes the format each cell
  // gets.
  Registro(g, kXf, Xf(0, 0, false, 0));
  // Captions set only the font flag (0x08) of usados, and the date formats only the number-format
  // flag (0x04).
  Registro(g, kXf, Xf(5, 0, false, 0x08));
  for (uint16_t i = 0; i < 3; ++i) Registro(g, kXf, Xf(0, 164 + i, false, 0x04));
  Registro(g, kStyle, std::string("\x00\x80\x00\xFF", 4));  // built-in "Normal" on style 0
  std::vector<size_t> posiciones;
  for (const auto& h : hojas) {
    std::string d;
    U32(d, 0);  // where its BOF starts, set below
    U8(d, 0);   // visible
    U8(d, 0);   // worksheet
    // g.size() + 4 is where this record's offset field sits, after its 4-byte header, to be
    // patched once the globals' length is known.
    posiciones.push_back(g.size() + 4);
    Registro(g, kBoundSheet, d + CadenaXls(QString::fromStdString(h.Nombre), true));
  }
  Registro(g, kCountry, U16s({1, 52}));
  sst.Escribir(g);
  Registro(g, kEof, {});

  // Each sheet's BOF follows the globals and the sheets before it: globals of 3000 bytes and
  // bodies of 500 and 700 give offsets 3000 and 3500.
  size_t posicion = g.size();
  for (size_t i = 0; i < hojas.size(); ++i) {
    PonerU32(g, posiciones[i], static_cast<uint32_t>(posicion));
    posicion += cuerpos[i].size();
  }
  std::string flujo = std::move(g);
  flujo.reserve(posicion);
  for (auto& c : cuerpos) {
    flujo += c;
    // Each body is released once copied, so the sheets are not held twice.
    c = {};
  }
  return ArchivoCompuesto(u"Workbook", std::move(flujo));
}

// ---- OLE2 compound file ----

std::string ArchivoCompuesto(const std::u16string& nombre, std::string flujo) {
  constexpr uint32_t kSector = 512, kPorSector = kSector / 4, kDifatCabecera = 109;
  constexpr uint32_t kLibre = 0xFFFFFFFF, kFinCadena = 0xFFFFFFFE, kSectorFat = 0xFFFFFFFD,
                     kSectorDifat = 0xFFFFFFFC, kSinEntrada = 0xFFFFFFFF;
  // A directory entry's name takes 64 bytes with its terminator, so 31 UTF-16 units at most.
  if (nombre.size() > 31) throw std::logic_error("nombre de flujo demasiado largo");
  if (flujo.size() > 0x7FFFFFFF) throw std::length_error("flujo demasiado grande");
  // Below the cutoff a stream would belong in the mini stream; padding keeps it a normal one.
  if (flujo.size() < 4096) flujo.resize(4096, '\0');
  // The size given to the directory is the padded one, so a short workbook reads back as 4096
  // bytes that end in zeros.
  const uint32_t tamano = static_cast<uint32_t>(flujo.size());
  const uint32_t datos = (tamano + kSector - 1) / kSector;

  // FAT sectors must cover every sector, themselves and the DIFAT ones included.
  uint32_t fat = 1, difat = 0;
  for (;;) {
    // E.g. 10 data sectors need 10 + 1 + 1 = 12 sectors, which one FAT sector of 128 entries
    // covers, so the loop stops at once. Only past 109 FAT sectors do DIFAT sectors of 127 entries
    // come in, and since both counts only grow, the loop ends.
    const uint32_t total = datos + 1 + fat + difat;
    const uint32_t f = (total + kPorSector - 1) / kPorSector;
    const uint32_t d = f > kDifatCabecera ? (f - kDifatCabecera + 126) / 127 : 0;
    if (f == fat && d == difat) break;
    fat = std::max(fat, f);
    difat = std::max(difat, d);
  }
  // After the 512-byte header the file holds the stream's sectors from 0, one directory sector,
  // the FAT sectors, then any DIFAT sectors.
  const uint32_t dir = datos, primeraFat = datos + 1, primeraDifat = primeraFat + fat;

  std::vector<uint32_t> tabla(static_cast<size_t>(fat) * kPorSector, kLibre);
  // Data sectors chain each to the next and the last ends the chain; the directory is a one-sector
  // chain.
  for (uint32_t i = 0; i < datos; ++i) tabla[i] = i + 1 < datos ? i + 1 : kFinCadena;
  tabla[dir] = kFinCadena;
  for (uint32_t i = 0; i < fat; ++i) tabla[primeraFat + i] = kSectorFat;
  for (uint32_t i = 0; i < difat; ++i) tabla[primeraDifat + i] = kSectorDifat;

  std::string s;
  s.reserve(kSector * (1 + datos + 1 + fat + difat));
  s += std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
  s.append(16, '\0');
  // Minor and major version, byte-order mark, sector shift 9 (512 bytes) and mini sector shift 6
  // (64 bytes).
  U16(s, 0x003E);
  U16(s, 0x0003);  // version 3: 512-byte sectors
  U16(s, 0xFFFE);
  U16(s, 9);
  U16(s, 6);
  s.append(6, '\0');
  // The directory sector count stays 0 as version 3 requires; then come the FAT count, the
  // directory's sector, a zero transaction number and the 4096-byte mini stream cutoff.
  U32(s, 0);
  U32(s, fat);
  U32(s, dir);
  U32(s, 0);
  U32(s, 4096);
  U32(s, kFinCadena);  // no mini FAT
  U32(s, 0);
  U32(s, difat > 0 ? primeraDifat : kFinCadena);
  U32(s, difat);
  // The header holds the first 109 FAT sector numbers and the DIFAT sectors hold the rest; its
  // fields add up to exactly 512 bytes, so the stream below starts at sector 0.
  for (uint32_t i = 0; i < kDifatCabecera; ++i) U32(s, i < fat ? primeraFat + i : kLibre);

  s += flujo;
  // Zeros fill the stream's last sector.
  s.append(static_cast<size_t>(datos) * kSector - tamano, '\0');
  flujo = {};

  auto entrada = [&](const std::u16string& n, uint8_t tipo, uint32_t hijo, uint32_t inicio,
                     uint32_t largo) {
    // Each directory entry is 128 bytes: the UTF-16 name zero-padded to 64, its byte length with
    // terminator (0 when unnamed), type, colour, two sibling ids, child id, zeroed class, state
    // and times, start sector and a 64-bit size whose high half is 0.
    const size_t base = s.size();
    for (char16_t c : n) U16(s, c);
    s.append(64 - n.size() * 2, '\0');
    U16(s, n.empty() ? 0 : static_cast<uint16_t>((n.size() + 1) * 2));
    U8(s, tipo);
    U8(s, tipo == 0 ? 0 : 1);  // black
    U32(s, kSinEntrada);
    U32(s, kSinEntrada);
    U32(s, hijo);
    s.append(16 + 4 + 8 + 8, '\0');  // class, state bits, times
    U32(s, inicio);
    U32(s, largo);
    U32(s, 0);
    if (s.size() - base != 128) throw std::logic_error("entrada de directorio mal formada");
  };
  // The root (type 5) has the stream (type 2) as its only child and no mini stream; two unused
  // entries fill the directory sector to 4 × 128 = 512 bytes.
  entrada(u"Root Entry", 5, 1, kFinCadena, 0);
  entrada(nombre, 2, kSinEntrada, 0, tamano);
  entrada(u"", 0, kSinEntrada, 0, 0);
  entrada(u"", 0, kSinEntrada, 0, 0);

  // The FAT sectors follow the directory, matching the sector numbers given to them above.
  for (uint32_t v : tabla) U32(s, v);
  // Each DIFAT sector carries the next 127 FAT sector numbers past the header's 109 and ends with
  // the next DIFAT sector or the end of the chain.
  for (uint32_t i = 0; i < difat; ++i) {
    for (uint32_t j = 0; j < 127; ++j) {
      const uint32_t k = kDifatCabecera + i * 127 + j;
      U32(s, k < fat ? primeraFat + k : kLibre);
    }
    U32(s, i + 1 < difat ? primeraDifat + i + 1 : kFinCadena);
  }
  return s;
}

}  // namespace nvo
