// The listing's print-out read back with pdftotext and pdfinfo, its preview window, and the
// Excel 97-2003 workbook read back by an independent reader (Debian's python3-xlrd).
#include <gtest/gtest.h>

#include <QAbstractTableModel>
#include <QApplication>
#include <QDate>
#include <QDateTime>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QStandardItemModel>
#include <QTableView>
#include <QTimer>
#include <nlohmann/json.hpp>
#include <regex>

#include "TestSupport.h"
#include "forms/NvoReporteTabla.h"

using nvo::TTablaReporte;
using json = nlohmann::json;

namespace {

// Takes the workbook path, the JSON output path and a log path as arguments, in that order. Per
// sheet it writes each cell's type and value, and the format string and boldness of the cells in
// the first two rows. It then walks the raw Workbook stream record by record (a 2-byte type and a
// 2-byte length, then the data) until the EXTSST record. Each 8-byte bucket entry gives a stream
// offset and that offset's distance from its record start. The record found there must be SST or
// CONTINUE, and the 16-bit character count at the offset must equal the UTF-16 length of that
// bucket's first string.
const char* const kLector = R"(import json, struct, sys, xlrd, xlrd.compdoc
log = open(sys.argv[3], "w")
libro = xlrd.open_workbook(sys.argv[1], logfile=log, formatting_info=True, on_demand=True)
hojas = []
for h in libro.sheets():
    filas = [[[h.cell(r, c).ctype, h.cell(r, c).value] for c in range(h.ncols)]
             for r in range(h.nrows)]
    estilos = []
    for r in range(min(2, h.nrows)):
        for c in range(h.ncols):
            xf = libro.xf_list[h.cell_xf_index(r, c)]
            estilos.append([libro.format_map[xf.format_key].format_str,
                            libro.font_list[xf.font_index].bold])
    hojas.append({"nombre": h.name, "filas": filas, "estilos": estilos})
# EXTSST: each bucket points at its first string, in the stream and in its SST or CONTINUE.
mem = xlrd.compdoc.CompDoc(open(sys.argv[1], "rb").read(), logfile=log).get_named_stream(
    "Workbook")
pos, cubetas = 0, None
while cubetas is None and pos + 4 <= len(mem):
    tipo, largo = struct.unpack_from("<HH", mem, pos)
    if tipo == 0x00FF:
        cubetas = (struct.unpack_from("<H", mem, pos + 4)[0], mem[pos + 6:pos + 4 + largo])
    pos += 4 + largo
cadenas = libro._sharedstrings
porCubeta, datos = cubetas
for k in range(len(datos) // 8):
    ib, cb = struct.unpack_from("<IH", datos, 8 * k)
    registro = struct.unpack_from("<HH", mem, ib - cb)
    cadena = cadenas[k * porCubeta]
    if registro[0] not in (0x00FC, 0x003C) or struct.unpack_from("<H", mem, ib)[0] != len(
            cadena.encode("utf-16-le")) // 2:
        log.write("cubeta %d de EXTSST mal puesta\n" % k)
if len(datos) // 8 != (len(cadenas) + porCubeta - 1) // porCubeta:
    log.write("EXTSST con %d cubetas\n" % (len(datos) // 8))
json.dump(hojas, open(sys.argv[2], "w"), ensure_ascii=False)
)";

// The workbook as xlrd reads it: per sheet its name and every cell as [type, value]
// (0 empty, 1 text, 2 number, 3 date, 4 boolean), and the number format and boldness of the
// cells of its first two rows. Fails the test when xlrd complains or the index of the shared
// strings (EXTSST) points elsewhere.
json LeerXls(const std::string& ruta) {
  // The script and its outputs live in a temporary folder of their own, so nothing is left beside
  // the workbook.
  TCarpetaTemporal t;
  EscribirArchivo(t / "lector.py", kLector);
  std::string salida;
  const int r = Ejecutar("/usr/bin/python3 " + Citar(t / "lector.py") + " " + Citar(ruta) + " " +
                             Citar(t / "hojas.json") + " " + Citar(t / "avisos.txt") + " 2>&1",
                         &salida);
  // xlrd errors end the script with a non-zero code, and stderr is merged into the captured
  // output, so the message shows in the failure.
  EXPECT_EQ(r, 0) << salida;
  // The log collects both xlrd's warnings and the script's own EXTSST checks; any line in it fails
  // the test.
  EXPECT_EQ(LeerArchivo(t / "avisos.txt"), "");
  const std::string texto = LeerArchivo(t / "hojas.json");
  // When the script died before writing the JSON, an empty array makes the caller's sheet-count
  // assertion fail instead of the parse throwing.
  return texto.empty() ? json::array() : json::parse(texto);
}

// What xlrd should give for a value the table holds.
json Esperado(const QVariant& v) {
  // Maps by the value's type to xlrd's cell type codes. An invalid variant and an empty string are
  // both expected as empty cells, and true becomes 1.
  switch (v.metaType().id()) {
    case QMetaType::UnknownType:
      return {0, ""};
    case QMetaType::Bool:
      return {4, v.toBool() ? 1 : 0};
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Double:
      // Ints, long longs and doubles are all compared as doubles, because xlrd reads every number
      // as a float.
      return {2, v.toDouble()};
    case QMetaType::QString:
      if (v.toString().isEmpty()) return {0, ""};
      return {1, v.toString().toStdString()};
    case QMetaType::QDate:
    case QMetaType::QDateTime:
    case QMetaType::QTime:
      return nullptr;  // checked on their own, against known day numbers
    default:
      // After recording the failure it returns a null json, which the comparison then skips.
      ADD_FAILURE() << "tipo sin caso en la prueba: " << v.typeName();
      return {};
  }
}

// Every sheet starts with the captions; the rows follow across the sheets in order.
void CompararLibro(const json& hojas, const TTablaReporte& t, size_t hojasEsperadas) {
  ASSERT_EQ(hojas.size(), hojasEsperadas);
  // Counts table rows across all sheets: row 0 of each sheet is the captions, and every further
  // row takes the next table row. For 70000 rows, the first sheet holds 65536 rows, which is the
  // captions plus 65535 data rows. The second sheet then holds the captions plus 4465 data rows.
  size_t fila = 0;
  for (size_t h = 0; h < hojas.size(); ++h) {
    SCOPED_TRACE("hoja " + std::to_string(h + 1));
    EXPECT_EQ(hojas[h]["nombre"], "Hoja" + std::to_string(h + 1));
    const json& filas = hojas[h]["filas"];
    ASSERT_GE(filas.size(), 1u);
    ASSERT_EQ(filas[0].size(), t.Encabezados.size());
    for (size_t c = 0; c < t.Encabezados.size(); ++c)
      EXPECT_EQ(filas[0][c], json({1, t.Encabezados[c]}));
    for (size_t r = 1; r < filas.size(); ++r, ++fila) {
      ASSERT_LT(fila, t.Filas.size());
      for (size_t c = 0; c < t.Encabezados.size(); ++c) {
        // Columns past the end of a short row are expected empty.
        const json e = c < t.Filas[fila].size() ? Esperado(t.Filas[fila][c]) : json{0, ""};
        if (!e.is_null() && filas[r][c] != e) {
          ADD_FAILURE() << "fila " << fila << " columna " << c << ": " << filas[r][c]
                        << " en vez de " << e;
          // Stops at the first wrong cell, so a shifted sheet reports once rather than thousands
          // of times.
          return;
        }
      }
    }
  }
  // Every table row must have appeared on some sheet, none left over.
  EXPECT_EQ(fila, t.Filas.size());
}

TEST(ExcelTabla, CadaCeldaConSuTipoYSusAcentos) {
  TCarpetaTemporal dir;
  TTablaReporte t;
  t.Encabezados = {"ID",       "Nombre", "Observaciones", "Activa",
                   "Potencia", "Alta",   "Emisión",       "Hora"};
  // Both long strings are longer than one BIFF8 record can carry, so they must continue across
  // CONTINUE records. The characters in the second do not fit Latin-1, which forces 16-bit
  // storage.
  const QString largo = QString("Ñandú ").repeated(2000);         // 12,000 characters
  const QString largoAncho = QString("Año € — ").repeated(1200);  // UTF-16, 9,600 characters
  t.Filas = {
      {1, "Radio Uñón", "Cabina en Querétaro; señal «estéreo»", true, 98.5, QDate(2024, 2, 29),
       QDateTime(QDate(2024, 2, 29), QTime(18, 0)), QTime(6, 0)},
      {2, "La Radio", "", false, -1.25e-3, QVariant(), QVariant(), QVariant()},
      {3LL, "Radio 日本", "Precio: 10 €", QVariant(), 1e15, QVariant(), QVariant(), QVariant()},
      {4, "", largo, true, 0, QVariant(), QVariant(), QVariant()},
      {5, "Radio Uñón", largoAncho, QVariant(), QVariant(), QVariant(), QVariant(), QVariant()},
      {6, "corta"},  // a row shorter than the captions
  };
  // Enough distinct strings to spread the shared string table over several records.
  for (int i = 0; i < 3000; ++i)
    t.Filas.push_back({7 + i, QString("Estación número %1 de Ñuñoa").arg(i)});

  const std::string ruta = dir / "listado.xls";
  ASSERT_EQ(nvo::ExportarXls(t, ruta), "");
  // The export leaves no temporary file beside the workbook.
  EXPECT_EQ(Contenido(dir.Ruta()), std::vector<std::string>{"listado.xls"});

  const json hojas = LeerXls(ruta);
  ASSERT_EQ(hojas.size(), 1u);
  const json& f = hojas[0]["filas"];
  // One extra row for the captions.
  ASSERT_EQ(f.size(), t.Filas.size() + 1);
  // Dates, date-times and times are numbers with a date format: 2024-02-29 is day 45351.
  EXPECT_EQ(f[1][5], json({3, 45351.0}));
  // 18:00 is three quarters of a day, so the date-time is 45351.75. The time alone at 06:00 has no
  // day part, which gives 0.25.
  EXPECT_EQ(f[1][6], json({3, 45351.75}));
  EXPECT_EQ(f[1][7], json({3, 0.25}));
  // Captions in bold; dates as the program writes them.
  const json& estilos = hojas[0]["estilos"];
  // Two rows times eight columns. Entries 0 to 7 are the caption cells and entry 8 + c is column c
  // of the first data row.
  ASSERT_EQ(estilos.size(), 16u);
  for (int c = 0; c < 8; ++c) EXPECT_EQ(estilos[c][1], 1) << c;
  // Plain text cells keep the General format and are not bold.
  EXPECT_EQ(estilos[8 + 1], json({"General", 0}));
  EXPECT_EQ(estilos[8 + 5], json({"dd/mm/yyyy", 0}));
  EXPECT_EQ(estilos[8 + 6], json({"dd/mm/yyyy hh:mm:ss", 0}));
  EXPECT_EQ(estilos[8 + 7], json({"hh:mm:ss", 0}));
  EXPECT_EQ(f[4][2], json({1, largo.toStdString()}));
  EXPECT_EQ(f[5][2], json({1, largoAncho.toStdString()}));
  // The rest of the workbook is checked cell by cell against the table; dates are skipped there,
  // since Esperado returns null for them.
  CompararLibro(hojas, t, 1);
}

TEST(ExcelTabla, TablaGrandeEnVariasHojas) {
  TCarpetaTemporal dir;
  TTablaReporte t;
  t.Encabezados = {"ID", "Nombre", "Ciudad", "Frecuencia", "Notas"};
  // More rows than a BIFF8 sheet's 65536, so the export must start a second sheet.
  const int filas = 70000;
  for (int i = 0; i < filas; ++i)
    t.Filas.push_back({i, QString("Estación número %1").arg(i, 6, 10, QChar('0')),
                       QString("Ciudad %1 de México").arg(i % 500), 88.1 + (i % 200) / 10.0,
                       QString("Notas únicas de la fila %1, señal estéreo").arg(i)});
  const std::string ruta = dir / "grande.xls";
  ASSERT_EQ(nvo::ExportarXls(t, ruta), "");
  // Beyond 109 FAT sectors (about 6.8 MB) the container needs DIFAT sectors.
  EXPECT_GT(LeerArchivo(ruta).size(), 7'500'000u);
  const json hojas = LeerXls(ruta);
  ASSERT_EQ(hojas.size(), 2u);
  EXPECT_EQ(hojas[0]["filas"].size(), 65536u);
  CompararLibro(hojas, t, 2);
}

TEST(ExcelTabla, TablaVaciaSoloEncabezados) {
  TCarpetaTemporal dir;
  TTablaReporte t;
  t.Encabezados = {"ID", "Nombre"};
  const std::string ruta = dir / "vacio.xls";
  ASSERT_EQ(nvo::ExportarXls(t, ruta), "");
  // With no rows, a single sheet with only the captions is expected.
  CompararLibro(LeerXls(ruta), t, 1);
}

TEST(ExcelTabla, FallaSinDejarArchivos) {
  TCarpetaTemporal dir;
  TTablaReporte t;
  t.Encabezados = {"ID"};
  t.Filas = {{1}};
  // A folder that does not exist; the error names the full path.
  const std::string ruta = dir / "no existe/listado.xls";
  EXPECT_EQ(nvo::ExportarXls(t, ruta),
            "No se pudo crear el archivo " + ruta + " (la carpeta no existe)");

  // A file already there stays whole when the new one cannot be made.
  EscribirArchivo(dir / "listado.xls", "anterior");
  // 300 columns are beyond the 256 a BIFF8 sheet allows, so the export fails before writing
  // anything.
  t.Encabezados.assign(300, "columna");
  EXPECT_EQ(nvo::ExportarXls(t, dir / "listado.xls"),
            "El reporte tiene 300 columnas; una hoja de Excel 97-2003 admite 256.");
  EXPECT_EQ(LeerArchivo(dir / "listado.xls"), "anterior");
  // Neither a partial workbook nor a temporary file is left behind.
  EXPECT_EQ(Contenido(dir.Ruta()), std::vector<std::string>{"listado.xls"});
}

TEST(ExcelTabla, RutaConExtensionXls) {
  // Only the last extension of the file name is replaced, and an uppercase one is written in
  // lowercase. A dot in a folder name and the leading dot of a hidden file are not extensions, so
  // .xls is appended there.
  const std::pair<std::string, std::string> casos[] = {
      {"listado.txt", "listado.xls"},
      {"/home/ana/listado.txt", "/home/ana/listado.xls"},
      {"/home/ana/listado", "/home/ana/listado.xls"},
      {"/home/ana.b/listado", "/home/ana.b/listado.xls"},
      {"/home/ana/listado.XLS", "/home/ana/listado.xls"},
      {"/home/ana/.oculto", "/home/ana/.oculto.xls"},
      {"listado.2024.csv", "listado.2024.xls"},
  };
  for (const auto& [ruta, esperada] : casos) EXPECT_EQ(nvo::RutaXls(ruta), esperada) << ruta;
}

// Display text and edit value differ, as in grids that format their numbers.
class TModeloFormateado : public QAbstractTableModel {
 public:
  int rowCount(const QModelIndex& = {}) const override { return 2; }
  int columnCount(const QModelIndex& = {}) const override { return 4; }
  QVariant headerData(int s, Qt::Orientation o, int role) const override {
    if (o != Qt::Horizontal || role != Qt::DisplayRole) return {};
    return QStringList{"Clave", "Importe", "Activa", "Descripción"}.at(s);
  }
  QVariant data(const QModelIndex& i, int role) const override {
    // Row 0 displays as $ 1234.50 and row 1 as $ -2.00, while the edit role holds the plain
    // numbers.
    const double importe = i.row() == 0 ? 1234.5 : -2;
    switch (i.column()) {
      case 0:
        // Has only display text and no edit value, so its text must be taken.
        return role == Qt::DisplayRole ? QVariant(QString("C%1").arg(i.row())) : QVariant();
      case 1:
        if (role == Qt::DisplayRole) return QString("$ %1").arg(importe, 0, 'f', 2);
        return role == Qt::EditRole ? QVariant(importe) : QVariant();
      case 2:
        // The check box exists only as a check state, which the table is expected to turn into
        // true or false.
        return role == Qt::CheckStateRole ? QVariant(i.row() == 0 ? Qt::Checked : Qt::Unchecked)
                                          : QVariant();
      default:
        return role == Qt::DisplayRole || role == Qt::EditRole ? QVariant("Ñu") : QVariant();
    }
  }
};

TEST(TablaDeModelo, ValoresTipadosYColumnasComoLasMuestraLaVista) {
  TModeloFormateado m;
  // The expectations: number from the edit value when there is one, bool from the check state,
  // text otherwise.
  TTablaReporte t = nvo::TablaDesdeModelo(m);
  EXPECT_EQ(t.Encabezados, (std::vector<std::string>{"Clave", "Importe", "Activa", "Descripción"}));
  ASSERT_EQ(t.Filas.size(), 2u);
  EXPECT_EQ(t.Filas[0], (std::vector<QVariant>{"C0", 1234.5, true, "Ñu"}));
  EXPECT_EQ(t.Filas[1], (std::vector<QVariant>{"C1", -2.0, false, "Ñu"}));
  EXPECT_EQ(t.Filas[0][1].metaType().id(), QMetaType::Double);
  EXPECT_EQ(t.Filas[0][2].metaType().id(), QMetaType::Bool);

  // The view's order: Descripción moved first, Activa hidden.
  QTableView vista;
  vista.setModel(&m);
  // Moves logical column 3 to the first visual place. Together with the hidden column, the table
  // must follow the header's visual order and drop hidden columns.
  vista.horizontalHeader()->moveSection(3, 0);
  vista.setColumnHidden(2, true);
  t = nvo::TablaDesdeModelo(m, vista.horizontalHeader());
  EXPECT_EQ(t.Encabezados, (std::vector<std::string>{"Descripción", "Clave", "Importe"}));
  EXPECT_EQ(t.Filas[1], (std::vector<QVariant>{"Ñu", "C1", -2.0}));

  // Numbers a standard model holds stay numbers.
  QStandardItemModel s(1, 2);
  s.setHorizontalHeaderLabels({"ID", "Nombre"});
  // An int set on a standard item must come back as an Int, not as its display text.
  s.setData(s.index(0, 0), 42);
  s.setData(s.index(0, 1), "Radio Uno");
  t = nvo::TablaDesdeModelo(s);
  EXPECT_EQ(t.Filas[0][0].metaType().id(), QMetaType::Int);
  EXPECT_EQ(t.Filas[0], (std::vector<QVariant>{42, "Radio Uno"}));
}

// ---- print-out ----

nvo::TOpcionesImpresion Opciones() {
  // Title, footer link and print note, which the print-out tests then look for on each page.
  return {"Catálogo de Estaciones", "www.ejemplo.com.mx", "Impreso el 16/12/2026"};
}

// Page 0 means the whole document; any other number limits the text to that page through -f and
// -l.
std::string Pdftotext(const std::string& pdf, int pagina = 0) {
  std::string texto;
  const std::string paginas =
      pagina > 0 ? " -f " + std::to_string(pagina) + " -l " + std::to_string(pagina) : "";
  EXPECT_EQ(Ejecutar("pdftotext" + paginas + " " + Citar(pdf) + " - 2>&1", &texto), 0) << texto;
  return texto;
}

// Pages and page size (points) as pdfinfo reads them.
std::pair<int, std::string> Pdfinfo(const std::string& pdf) {
  std::string info;
  EXPECT_EQ(Ejecutar("pdfinfo " + Citar(pdf) + " 2>&1", &info), 0) << info;
  std::smatch m;
  int paginas = 0;
  // Either value stays at 0 or empty when pdfinfo's output does not match, which then fails the
  // callers' checks.
  if (std::regex_search(info, m, std::regex("Pages:\\s+(\\d+)"))) paginas = std::stoi(m[1]);
  std::string tamano;
  if (std::regex_search(info, m, std::regex("Page size:\\s+([0-9. x]+) pts"))) tamano = m[1];
  return {paginas, tamano};
}

// Every word of a page with its box in points (pdftotext -bbox).
struct TPalabra {
  std::string texto;
  double x0, y0, x1, y1;
};
std::vector<TPalabra> Palabras(const std::string& pdf, int pagina) {
  std::string html;
  const std::string n = std::to_string(pagina);
  // The -bbox output is HTML with one word element per word. Its y coordinates grow downward from
  // the top of the page, which the margin checks below rely on.
  EXPECT_EQ(Ejecutar("pdftotext -bbox -f " + n + " -l " + n + " " + Citar(pdf) + " - 2>&1", &html),
            0);
  std::vector<TPalabra> palabras;
  const std::regex r(
      "<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"([0-9.]+)\" "
      "yMax=\"([0-9.]+)\">([^<]*)</word>");
  for (std::sregex_iterator i(html.begin(), html.end(), r), fin; i != fin; ++i)
    palabras.push_back(
        {(*i)[5], std::stod((*i)[1]), std::stod((*i)[2]), std::stod((*i)[3]), std::stod((*i)[4])});
  return palabras;
}

std::string ImprimirPdf(const TTablaReporte& t, const std::string& ruta) {
  // The PDF is written directly by QPrinter with no dialog. The path is returned so the call can
  // sit inside an expression.
  QPrinter p(QPrinter::HighResolution);
  p.setOutputFormat(QPrinter::PdfFormat);
  p.setOutputFileName(QString::fromStdString(ruta));
  nvo::ImprimirTabla(p, t, Opciones());
  return ruta;
}

TEST(ImpresionTabla, VariasPaginasConTituloEncabezadosYPies) {
  TCarpetaTemporal dir;
  TTablaReporte t;
  t.Encabezados = {"ID", "Nombre", "Cabina"};
  // 150 rows are enough to need at least three letter pages.
  for (int i = 1; i <= 150; ++i)
    t.Filas.push_back(
        {i, QString("Estación %1 Ñandú").arg(i, 3, 10, QChar('0')), QString("10.0.0.%1").arg(i)});
  const std::string pdf = ImprimirPdf(t, dir / "listado.pdf");

  const auto [paginas, tamano] = Pdfinfo(pdf);
  EXPECT_EQ(tamano, "612 x 792");  // letter
  ASSERT_GE(paginas, 3);
  const std::string todo = Pdftotext(pdf);
  for (int i = 1; i <= 150; ++i) {
    const std::string nombre = QString("Estación %1 Ñandú").arg(i, 3, 10, QChar('0')).toStdString();
    EXPECT_NE(todo.find(nombre), std::string::npos) << nombre;
  }
  for (int n = 1; n <= paginas; ++n) {
    SCOPED_TRACE("página " + std::to_string(n));
    const std::string texto = Pdftotext(pdf, n);
    // The title is printed only on the first page, while captions and footers repeat on every
    // page.
    EXPECT_EQ(texto.find("Catálogo de Estaciones") != std::string::npos, n == 1);
    EXPECT_NE(texto.find("Cabina"), std::string::npos);
    EXPECT_NE(texto.find("www.ejemplo.com.mx"), std::string::npos);
    EXPECT_NE(texto.find("Impreso el 16/12/2026"), std::string::npos);
    EXPECT_NE(texto.find("Página " + std::to_string(n) + " de " + std::to_string(paginas)),
              std::string::npos);
    // Letter is 612 x 792 points: everything within the 36-point (12.7 mm) side margins; the
    // table above the bottom margin, the footers in their band 18 to 36 points above the edge.
    const auto palabras = Palabras(pdf, n);
    ASSERT_FALSE(palabras.empty());
    for (const auto& p : palabras) {
      EXPECT_GE(p.x0, 36 - 0.5) << p.texto;
      EXPECT_LE(p.x1, 612 - 36 + 0.5) << p.texto;
      EXPECT_GE(p.y0, 36 - 0.5) << p.texto;
      // A word starting in the bottom 36 points counts as part of the footer band.
      const bool pie = p.y0 >= 792 - 36 - 0.5;
      const bool dePie =
          p.texto == "Página" || p.texto == "Impreso" || p.texto == "www.ejemplo.com.mx";
      if (dePie) {
        EXPECT_TRUE(pie) << p.texto;
      }
      if (pie) {
        // pdftotext splits the footer lines into words, so each of these pieces is allowed in the
        // band and nothing else.
        EXPECT_TRUE(dePie || p.texto == "el" || p.texto == "16/12/2026" || p.texto == "de" ||
                    p.texto == std::to_string(n) || p.texto == std::to_string(paginas))
            << p.texto;
        EXPECT_LE(p.y1, 792 - 18 + 0.5) << p.texto;
      } else {
        EXPECT_LE(p.y1, 792 - 36 + 0.5) << p.texto;
      }
    }
  }
  EXPECT_EQ(Contenido(dir.Ruta()), std::vector<std::string>{"listado.pdf"});
}

TEST(ImpresionTabla, TablaAnchaCabeEnElAnchoDeLaPagina) {
  TCarpetaTemporal dir;
  TTablaReporte t;
  for (int c = 0; c < 14; ++c) t.Encabezados.push_back("Columna " + std::to_string(c));
  std::vector<QVariant> fila;
  // Each value is valor, the column number, a hyphen and twenty x's. Fourteen such columns are
  // wider than the page unless the print-out narrows them.
  for (int c = 0; c < 14; ++c) fila.push_back(QString("valor%1-%2").arg(c).arg("x", 20, 'x'));
  t.Filas = {fila};
  const std::string pdf = ImprimirPdf(t, dir / "ancho.pdf");
  // The wide table must shrink to the page width, not spill onto another page.
  EXPECT_EQ(Pdfinfo(pdf).first, 1);
  for (const auto& p : Palabras(pdf, 1)) {
    EXPECT_GE(p.x0, 36 - 0.5) << p.texto;
    EXPECT_LE(p.x1, 612 - 36 + 0.5) << p.texto;
  }
  // The last column is there whole.
  const std::string texto = Pdftotext(pdf);
  EXPECT_NE(texto.find("Columna 13"), std::string::npos);
  EXPECT_NE(texto.find(fila[13].toString().toStdString()), std::string::npos);
  EXPECT_NE(texto.find("Página 1 de 1"), std::string::npos);
}

TEST(ImpresionTabla, VistaPreviaModalEnCarta) {
  TTablaReporte t;
  t.Encabezados = {"ID", "Nombre"};
  for (int i = 0; i < 120; ++i) t.Filas.push_back({i, "Radio"});
  bool vista = false;
  int paginas = 0;
  // Starts at A4, so the Letter check below only passes when the dialog's printer was actually
  // read.
  QPageSize::PageSizeId papel = QPageSize::A4;
  QString titulo;
  QElapsedTimer reloj;
  reloj.start();
  QTimer vigia;
  // Polls every 10 ms while MostrarVistaPrevia blocks in its modal loop. It gives up after 10
  // seconds without a preview dialog, and waits until the widget has laid out its pages before
  // reading them.
  QObject::connect(&vigia, &QTimer::timeout, [&] {
    auto* d = qobject_cast<QPrintPreviewDialog*>(QApplication::activeModalWidget());
    if (d == nullptr) {
      if (reloj.elapsed() > 10000) vigia.stop();
      return;
    }
    auto* w = d->findChild<QPrintPreviewWidget*>();
    if (w == nullptr || w->pageCount() == 0) return;
    vista = true;
    paginas = w->pageCount();
    papel = d->printer()->pageLayout().pageSize().id();
    titulo = d->windowTitle();
    vigia.stop();
    // Stops the poll before rejecting, so it does not fire again on a closing dialog.
    d->reject();
  });
  vigia.start(10);
  nvo::MostrarVistaPrevia(nullptr, t, Opciones());
  ASSERT_TRUE(vista);
  EXPECT_GE(paginas, 2);
  EXPECT_EQ(papel, QPageSize::Letter);
  EXPECT_EQ(titulo.toStdString(), "Catálogo de Estaciones");
}

}  // namespace
