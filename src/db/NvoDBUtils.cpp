/*
 * Database helpers for the forms: connecting, creating and running queries, filling in-memory
 * tables from query results, building SQL literals, and formatting and showing error text. Queries
 * come from NuevoQry, and LlenaTabla and EjecutaSQL free the ones they use. DefineCampos copies a
 * query's data fields into a TMemTable layout, which LlenaTabla and CopiaRegistro then fill by
 * matching fields by name. Error text passes through FormateaError into lists or strings, and
 * MuestraErrores writes each shown or declined batch to the activity log.
 */
#include "db/NvoDBUtils.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <exception>
#include <fstream>
#include <memory>
#include <thread>

#include "common/NvoDialogos.h"
#include "common/NvoProgreso.h"
#include "db/NvoVersionBD.h"
#include "diag/NvoDebugUtils.h"

// Records the failing SQL through GuardarErrorSQL, then rethrows the same exception.
void TNVOZQuery::InternalOpen() {
  try {
    TZQuery::InternalOpen();
  } catch (const std::exception& e) {
    GuardarErrorSQL(e, SQL);
    throw;
  }
}

void TNVOZQuery::ExecSQL() {
  try {
    TZQuery::ExecSQL();
  } catch (const std::exception& e) {
    GuardarErrorSQL(e, SQL);
    throw;
  }
}

namespace {
// Not owned: SetDefaultConnection only swaps the pointer.
TZConnection* gDefaultConnection = nullptr;
}

TZConnection* DefaultConnection() { return gDefaultConnection; }
void SetDefaultConnection(TZConnection* conexion) { gDefaultConnection = conexion; }

// "[::1]:3307" gives host ::1 and port 3307, and "srv:3310" gives host srv and port 3310. A bare
// IPv6 address with two or more colons is kept whole as the host.
TDireccionServidor DireccionServidor(const std::string& direccion) {
  TDireccionServidor r;
  const std::string t = Trim(direccion);
  std::string puerto;
  bool hayPuerto = false;
  const size_t dosPuntos = t.find(':');
  if (!t.empty() && t[0] == '[') {
    const size_t cierre = t.find(']');
    if (cierre == std::string::npos) {
      r.valida = false;
      return r;
    }
    r.host = t.substr(1, cierre - 1);
    const std::string resto = t.substr(cierre + 1);
    if (!resto.empty()) {
      // Text after ']' that does not begin with ':' marks the address invalid.
      if (resto[0] != ':') r.valida = false;
      hayPuerto = true;
      puerto = resto.substr(1);
    }
  } else if (dosPuntos != std::string::npos && t.find(':', dosPuntos + 1) == std::string::npos) {
    r.host = Trim(t.substr(0, dosPuntos));
    hayPuerto = true;
    puerto = Trim(t.substr(dosPuntos + 1));
  } else {
    r.host = t;  // a name, an IPv4 address or a bare IPv6 address
  }
  long long n = 0;
  // Port rule: digits only, five at most, within 1..65535; "0" or "99999" makes valida false.
  if (hayPuerto && SoloDigitos(puerto) && puerto.size() <= 5 && TryStrToInt(puerto, n) && n >= 1 &&
      n <= 65535)
    r.puerto = static_cast<int>(n);
  else if (hayPuerto)
    r.valida = false;
  // An empty host, as from ":3307", also maps to 127.0.0.1.
  if (r.host.empty() || SameText(r.host, "localhost")) r.host = "127.0.0.1";
  return r;
}

namespace {

// Connects on a worker thread while the main thread goes on painting (input stays queued
// until the attempt ends); elsewhere, and without an application, it simply blocks.
void ConectarSinCongelar(TZConnection* c) {
  QCoreApplication* app = QCoreApplication::instance();
  if (app == nullptr || QThread::currentThread() != app->thread()) {
    c->Connect();
    return;
  }
  QEventLoop espera;
  std::exception_ptr error;
  std::thread hilo([c, &error, &espera] {
    try {
      c->Connect();
    } catch (...) {
      error = std::current_exception();
    }
    // Because it is queued, the quit stays in the main thread's queue even if the thread finishes
    // before exec starts.
    QMetaObject::invokeMethod(&espera, &QEventLoop::quit, Qt::QueuedConnection);
  });
  espera.exec(QEventLoop::ExcludeUserInputEvents);
  // The thread must be joined before leaving, because it uses espera and error on this frame, and
  // destroying a joinable std::thread calls std::terminate.
  hilo.join();
  if (error) std::rethrow_exception(error);
}

}  // namespace

// Makes up to 11 attempts, each with a fresh connection, and returns an owned connection or
// nullptr. A segundos of zero or less means no deadline.
TZConnection* NuevaConeccion(const std::string& direccion, const std::string& baseDeDatos,
                             const std::string& usuario, const std::string& contrasena,
                             int segundos, int segundosLectura) {
  using Reloj = std::chrono::steady_clock;
  const TDireccionServidor d = DireccionServidor(direccion);
  const Reloj::time_point limite = Reloj::now() + std::chrono::seconds(segundos);
  for (int intento = 0; intento < 11; ++intento) {
    auto c = std::make_unique<TZConnection>();
    try {
      if (!d.valida) throw EZSQLException("Dirección de servidor no válida: " + direccion);
      c->User = usuario;
      c->Password = contrasena;
      c->HostName = d.host;
      c->Database = baseDeDatos;
      c->Protocol = "mysql-5";
      c->Port = d.puerto;
      c->ReadTimeout = segundosLectura;
      if (segundos > 0) {
        // The client library counts whole seconds: what is left of the time, rounded up.
        const auto resta =
            std::chrono::duration_cast<std::chrono::milliseconds>(limite - Reloj::now());
        // With 2300 ms left this gives (2300+999)/1000 = 3; with -500 ms it gives 0, which is
        // lifted to 1.
        c->ConnectTimeout = std::max(1, static_cast<int>((resta.count() + 999) / 1000));
      }
      ConectarSinCongelar(c.get());
      return c.release();
    } catch (const std::exception& e) {
      EscribirLog("NvoDBUtils.NuevaConeccion: Error al conectarse(" + std::to_string(intento) +
                      ") -> " + NombreDeClase(e) + ": " + e.what(),
                  -1, true, false);
    }
    // An invalid address cannot improve, so the loop stops after one logged try.
    if (!d.valida || (segundos > 0 && Reloj::now() >= limite)) break;
  }
  return nullptr;
}

// Up to 11 tries, counted 0 to 10, each failure logged; nullptr comes back when all of them fail.
TNVOZQuery* NuevoQry(TZConnection* conexion, QObject* owner) {
  int intento = 0;
  while (intento <= 10) {
    try {
      auto* q = new TNVOZQuery(owner);
      q->SetConnection(conexion);
      return q;
    } catch (const std::exception& e) {
      ++intento;
      EscribirLog("NvoDBUtils.NuevoQry: Error al crear TNVOZQuery (" + std::to_string(intento) +
                      ") -> " + NombreDeClase(e) + ": " + e.what(),
                  -1, true, false);
    }
  }
  return nullptr;
}

TNVOZQuery* NuevoQry(TZConnection* conexion, const std::string& sql, QObject* owner) {
  TNVOZQuery* q = NuevoQry(conexion, owner);
  if (q == nullptr) throw EDatabaseError("No fue posible crear la consulta");
  try {
    q->SQL = sql;
    q->Open();
  } catch (...) {
    // Without an owner, nothing else would free q.
    if (owner == nullptr) delete q;
    throw;
  }
  return q;
}

// Returns the new ID after an INSERT, the affected row count after an UPDATE or DELETE on MySQL,
// and -1 otherwise.
long long EjecutaSQL(TZConnection* conexion, const std::string& sql, const std::string& archivo) {
  std::unique_ptr<TNVOZQuery> q(NuevoQry(conexion, nullptr));
  if (!q) throw EDatabaseError("No fue posible crear la consulta");
  q->SQL = sql;
  if (!archivo.empty()) {
    std::ofstream f(archivo, std::ios::binary | std::ios::trunc);
    f << sql;
  }
  q->ExecSQL();
  q->SQL.clear();
  // Six leading characters after Trim, uppercased, so "  Insert" counts as INSERT.
  const std::string cabeza = UpperCase(Trim(sql).substr(0, 6));
  if (cabeza == "INSERT") {
    q->SQL =
        conexion->EsMySQL() ? "select last_insert_id() as id" : "select last_insert_rowid() as id";
    q->Open();
    return q->FieldByName("ID").AsLargeInt();
  }
  // The protocol prefix is compared without case, so "mysql-5" passes.
  if (UpperCase(conexion->Protocol.substr(0, 5)) != "MYSQL") return -1;
  if (cabeza == "UPDATE" || cabeza == "DELETE") {
    q->SQL = "select ROW_COUNT() as Cuenta";
    q->Open();
    return q->FieldByName("Cuenta").AsLargeInt();
  }
  return -1;
}

// First pass: queries tagged 0 or 1 get the connection. Second pass: datasets tagged 0 or 2 are
// opened, except queries whose connection is missing or not connected. Errors are logged, not
// thrown.
void AssignConnections(TZConnection* conexion, QWidget* ventana) {
  const std::string nombreVentana = ventana->objectName().toStdString();
  const auto datasets = ventana->findChildren<TDataSet*>();
  for (TDataSet* ds : datasets) {
    auto* q = qobject_cast<TZQuery*>(ds);
    if (q == nullptr || (q->Tag != 0 && q->Tag != 1) || q->Connection() == conexion) continue;
    try {
      q->SetConnection(conexion);
    } catch (const std::exception& e) {
      EscribirLog("TFrmBtnPanelBase.AssignConnections: No se puedo asignar la coneccion al query " +
                      nombreVentana + ":" + q->Name() + "\r\n    " + NombreDeClase(e) + "\r\n    " +
                      e.what(),
                  -1, true, true);
    }
  }
  for (TDataSet* ds : datasets) {
    if (ds->Tag != 0 && ds->Tag != 2) continue;
    auto* q = qobject_cast<TZQuery*>(ds);
    if (q != nullptr && (q->Connection() == nullptr || !q->Connection()->Connected())) continue;
    try {
      ds->Open();
    } catch (const std::exception& e) {
      EscribirLog("TFrmBtnPanelBase.AssignConnections: No se puedo abrir el dataset " +
                      nombreVentana + ":" + ds->Name() + "\r\n    " + NombreDeClase(e) +
                      "\r\n    " + e.what(),
                  -1, true, true);
    }
  }
}

// Rebuilds the table's layout from the query, taking only fkData fields that are not already
// defined and not named in the comma list excluidos. Wide strings become plain strings and every
// string is sized 255, so a WideString of 100 becomes an ftString of 255. The table is closed
// first and reopened at the end.
void DefineCampos(TDataSet* qry, TMemTable* tabla, const std::string& excluidos, bool limpiar) {
  tabla->Close();
  if (limpiar) tabla->ClearFieldDefs();
  for (const TFieldDef& d : qry->FieldDefs()) {
    if (d.clase != TFieldKind::fkData) continue;
    if (tabla->HasFieldDef(d.nombre) || EnLista(d.nombre, ",", excluidos, false, false)) continue;
    TFieldDef nueva;
    nueva.nombre = d.nombre;
    nueva.tipo = d.tipo == TFieldType::ftWideString ? TFieldType::ftString : d.tipo;
    nueva.tamano = nueva.tipo == TFieldType::ftString ? 255 : d.tamano;
    tabla->AddFieldDef(nueva);
  }
  tabla->Open();
}

// Copies the current row field by field, matched by name, skipping the one name in excluido
// regardless of case. Nulls clear the target, time fields keep only the time of day through
// SoloHora, text types other than blobs take the string form, and everything else takes the raw
// value.
void CopiaRegistro(TDataSet* qry, TDataSet* tabla, const std::string& excluido) {
  for (int i = 0; i < qry->FieldCount(); ++i) {
    TField& origen = qry->Fields(i);
    TField* destino = tabla->FindField(origen.FieldName());
    if (destino == nullptr || SameText(destino->FieldName(), excluido)) continue;
    const TFieldType t = destino->DataType();
    if (origen.IsNull())
      destino->Clear();
    else if (t == TFieldType::ftTime)
      destino->SetFloat(SoloHora(origen.AsFloat()));
    else if (EsTipoTexto(t) && t != TFieldType::ftBlob)
      destino->SetString(origen.AsString());
    else
      destino->SetValue(origen.Value());
  }
}

// Appends every row of sql to tabla with controls disabled, optionally redefining fields and
// showing progress, and leaves the cursor on the first row. Disabling and enabling are paired on
// both the normal path and the failing path.
void LlenaTabla(TMemTable* tabla, TZConnection* conexion, const std::string& sql,
                const std::string& textoProgreso, bool mostrarProgreso, bool limpiarDefiniciones,
                bool definirCampos) {
  tabla->DisableControls();
  std::unique_ptr<TNVOZQuery> q;
  int nivel = -1;
  try {
    q.reset(NuevoQry(conexion, sql, nullptr));
    // The bar's total is the query's RecordCount, advanced one step per row.
    if (mostrarProgreso)
      nivel = IniciarProgreso(q->RecordCount(), textoProgreso, 3, false, "Por favor espere ...");
    if (definirCampos) DefineCampos(q.get(), tabla, "", limpiarDefiniciones);
    if (!tabla->Active()) tabla->Open();
    // Fields matched by name once, not per row.
    std::vector<std::pair<int, int>> mapa;  // query field -> table field
    std::vector<TFieldType> tipos;
    for (int i = 0; i < q->FieldCount(); ++i)
      if (TField* d = tabla->FindField(q->Fields(i).FieldName())) {
        mapa.emplace_back(i, d->Index());
        tipos.push_back(d->DataType());
      }
    // The query is freed right after, so its values are moved, not copied.
    std::vector<std::vector<TValor>> filas = q->ExtraerFilas();
    for (auto& origen : filas) {
      // Sized to the table, so table fields that no query field maps to keep TValor's default.
      std::vector<TValor> registro(tabla->FieldCount());
      for (size_t k = 0; k < mapa.size(); ++k) {
        TValor& v = origen[mapa[k].first];
        const TFieldType t = tipos[k];
        // Time values keep only the time of day. A non-null, non-string value bound for a text
        // column that is not a blob is converted by TextoDeValor using the query field's own type.
        // Anything else is moved as it is.
        if (t == TFieldType::ftTime && std::holds_alternative<double>(v))
          registro[mapa[k].second] = SoloHora(std::get<double>(v));
        else if (EsTipoTexto(t) && t != TFieldType::ftBlob &&
                 !std::holds_alternative<std::monostate>(v) &&
                 !std::holds_alternative<std::string>(v))
          registro[mapa[k].second] = TextoDeValor(v, q->FieldDefs()[mapa[k].first].tipo);
        else
          registro[mapa[k].second] = std::move(v);
      }
      tabla->AppendRow(std::move(registro));
      if (mostrarProgreso) AvanzarProgreso(nivel, 1);
    }
    if (mostrarProgreso) TerminarProgreso(nivel);
    tabla->First();
  } catch (...) {
    // nivel is still -1 if the failure came before IniciarProgreso.
    if (mostrarProgreso && nivel >= 0) TerminarProgreso(nivel);
    tabla->EnableControls();
    throw;
  }
  tabla->EnableControls();
}

// Backslash-escapes the characters that MySQL string literals treat specially, without adding
// quotes. % and _ are escaped only when paraLike, for LIKE patterns, so it's 50% becomes it\'s
// 50\%.
std::string EscapaSQL(const std::string& texto, bool paraLike) {
  std::string r;
  r.reserve(texto.size() + 8);
  for (char c : texto) {
    switch (c) {
      case '\\':
        r += "\\\\";
        break;
      case '\0':
        r += "\\0";
        break;
      case '\b':
        r += "\\b";
        break;
      case '\t':
        r += "\\t";
        break;
      case '\n':
        r += "\\n";
        break;
      case '\r':
        r += "\\r";
        break;
      case 26:
        r += "\\Z";
        break;
      case '"':
        r += "\\\"";
        break;
      case '\'':
        r += "\\'";
        break;
      case '%':
        r += paraLike ? "\\%" : "%";
        break;
      case '_':
        r += paraLike ? "\\_" : "_";
        break;
      default:
        r += c;
    }
  }
  return r;
}

std::string CadenaSQL(const std::string& texto, int maximo) {
  std::string r = EscapaSQL(texto, false);
  // The length is judged on the raw text but cut on the escaped text. With maximo 10 and 12 raw
  // characters, the first 8 escaped characters plus ".." are kept, and maximo 1 leaves only "..".
  if (maximo > 0 && static_cast<int>(texto.size()) > maximo)
    r = r.substr(0, static_cast<size_t>(std::max(0, maximo - 2))) + "..";
  return "'" + r + "'";
}

std::string LiteralTexto(const TZConnection* conexion, const std::string& texto) {
  std::string t = ReplaceAll(texto, "'", "''");
  // Quotes are doubled on every server, but backslashes are doubled only on MySQL. A null
  // connection is handled as non-MySQL.
  if (conexion != nullptr && conexion->EsMySQL()) t = ReplaceAll(t, "\\", "\\\\");
  return "'" + t + "'";
}

std::string FechaHoraSQL(TDateTime fecha) {
  return "'" + FormatDateTime("yyyy-mm-dd hh:nn:ss", fecha) + "'";
}

std::string FechaSQL(TDateTime fecha) { return "'" + FormatDateTime("yyyy-mm-dd", fecha) + "'"; }

// Lays out error text: blank text gives "", the first line gets a "- " prefix and later non-empty
// lines a two-space indent. Each non-empty line gets a closing period unless it ends in '.' or
// ':', and forzar applies prefix and period even when they are already present. Lines are joined
// with CRLF.
std::string FormateaError(const std::string& texto, bool forzar) {
  const std::string t = Trim(texto);
  if (t.empty()) return "";
  std::vector<std::string> lineas = SplitLines(t);
  for (size_t i = 0; i < lineas.size(); ++i) {
    std::string& l = lineas[i];
    // Only the first letter changes: paths are case-sensitive here and must be shown as they are.
    if (i == 0) {
      if (forzar || l.rfind("- ", 0) != 0) l = "- " + Capitaliza(TrimLeft(l), false, false);
    } else if (!l.empty()) {
      if (forzar || l.rfind("  ", 0) != 0) l = "  " + Capitaliza(TrimLeft(l), false, false);
    }
    // TrimRight comes first, so "fallo  " ends as "fallo." with no spaces before the period.
    if (!l.empty() && (forzar || (l.back() != '.' && l.back() != ':'))) l = TrimRight(l) + ".";
  }
  return Trim(JoinLines(lineas, "\r\n"));
}

// Adds the formatted message unless an identical line is already in lista.
void AgregaError(TStringList& lista, const std::string& mensaje) {
  const std::string f = FormateaError(mensaje, false);
  for (const auto& l : lista)
    if (l == f) return;
  lista.push_back(f);
}

namespace {

// Showing errors never fails because of the activity log; a failed write goes to the log.
void RegistrarSinFallar(const std::string& accion) {
  try {
    RegistrarActividad(DefaultConnection(), accion);
  } catch (const std::exception& e) {
    EscribirLog("NvoDBUtils.MuestraErrores: No se pudo registrar la actividad -> " +
                    NombreDeClase(e) + ": " + e.what(),
                -1, true, false);
  }
}

}  // namespace

// Blank text returns 0 with no dialog and no log. With pregunta set, any answer other than Yes
// logs the declined errors and returns 2; otherwise the errors are logged and the dialog's result
// is returned.
int MuestraErrores(const std::string& texto, const std::string& pregunta, const std::string& titulo,
                   bool mostrarCancelar, const std::string& prompt) {
  const std::string t = Trim(texto);
  if (t.empty()) return 0;
  if (!pregunta.empty() &&
      Dialogos().Mensaje(TTipoMensaje::Error, titulo, pregunta, TBotones::YesNo) != mrYes) {
    RegistrarSinFallar("El usuario eligió no ver los siguientes errores: \r\n" + t);
    return 2;
  }
  RegistrarSinFallar("Se notificó al usuario de errores: \r\n" + t);
  return Dialogos().MostrarLineas(titulo, prompt, mostrarCancelar, t);
}

int MuestraListaErrores(const TStringList& lista, const std::string& pregunta,
                        const std::string& titulo, bool mostrarCancelar,
                        const std::string& prompt) {
  if (lista.empty()) return 0;
  // Lines are joined as they are; MuestraErrores does not reformat them.
  return MuestraErrores(JoinLines(lista, "\r\n"), pregunta, titulo, mostrarCancelar, prompt);
}

// The CRLF separator is added only when texto already holds something.
void AgregaLinea(const std::string& mensaje, std::string& texto, bool alInicio) {
  const std::string f = FormateaError(mensaje, false);
  if (alInicio)
    texto = f + (texto.empty() ? "" : "\r\n") + texto;
  else
    texto = texto + (texto.empty() ? "" : "\r\n") + f;
}

void UneLineas(const TStringList& lineas, std::string& texto) {
  for (const auto& l : lineas) {
    if (!texto.empty()) texto += "\r\n";
    // A line starting with \* is appended raw with the marker removed; all other lines go through
    // FormateaError.
    if (l.rfind("\\*", 0) == 0)
      texto += l.substr(2);
    else
      texto += FormateaError(l, false);
  }
}
