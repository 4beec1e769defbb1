/*
 * Describes record kinds to the catalog and the item window and runs the record operations that
 * need no window. A mutex-guarded map links each kind's class name to a factory for its editor;
 * RegistrarVentana fills it and CrearVentana reads it. Free helpers build listing column arrays,
 * Spanish plurals and articles, and the text of the listing's SELECT, search clause and HAVING
 * line. A process-wide user dataset and name-field name, set through SetCurrentUser and
 * SetUserNameField, feed HasPermission and NombreUsuarioActual. Validar, Guardar and RemoveRecord
 * chain the kind's virtual hooks around SQL run on the given or default connection.
 */
#include "forms/NvoRegistro.h"

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>

#include "common/NvoDialogos.h"
#include "common/NvoTexto.h"
#include "common/NvoUtils.h"
#include "common/NvoWindows1252.h"
#include "db/NvoVersionBD.h"
#include "diag/NvoDebugUtils.h"

namespace {
std::mutex gMutexVentanas;
// A function-local static is built on first use, so registrations made while other translation
// units are being statically initialised still find a constructed map.
std::map<std::string, TFabricaDeVentana>& Ventanas() {
  static std::map<std::string, TFabricaDeVentana> v;
  return v;
}
}  // namespace

void RegistrarVentana(const std::string& clase, TFabricaDeVentana fabrica) {
  std::lock_guard<std::mutex> l(gMutexVentanas);
  // Registering the same class name again replaces the earlier factory.
  Ventanas()[clase] = std::move(fabrica);
}

// The factory is copied out under the lock and called only after the lock is released, so an
// editor constructor that registers or looks up another kind does not deadlock on this
// non-recursive mutex.
TFrmItem* TItemClass::CrearVentana() const {
  TFabricaDeVentana f;
  {
    std::lock_guard<std::mutex> l(gMutexVentanas);
    auto it = Ventanas().find(ClassName());
    if (it != Ventanas().end()) f = it->second;
  }
  if (!f) throw std::logic_error("No hay ventana de edición para " + ClassName());
  return f();
}

namespace {

// Not owned here. While it is null, HasPermission grants every right and NombreUsuarioActual
// returns an empty string.
TDataSet* gUsuario = nullptr;
std::string gCampoNombreUsuario;

// Compares the word's ending with each vowel as a byte suffix, so an accented vowel, which is two
// bytes in UTF-8, is matched as a whole. For example "sofá" ends in the bytes of "á" and gives
// true. An empty string matches nothing and gives false.
bool EsVocal(const std::string& s) {
  static const char* const kVocales[] = {"a", "e", "i", "o", "u", "A", "E", "I", "O", "U",
                                         "á", "é", "í", "ó", "ú", "Á", "É", "Í", "Ó", "Ú"};
  for (const char* v : kVocales) {
    const std::string vocal(v);
    if (s.size() >= vocal.size() && s.compare(s.size() - vocal.size(), vocal.size(), vocal) == 0)
      return true;
  }
  return false;
}

// 0 is masculine and 1 feminine. Any other gender gives an empty word, so DefiniteName then begins
// with a space.
std::string PorGenero(int genero, const char* masculino, const char* femenino) {
  return genero == 0 ? masculino : genero == 1 ? femenino : "";
}

std::string UnirRazones(const TStringList& causas) {
  std::vector<std::string> r;
  // Each cause goes through FormateaError before the causes are joined one per line.
  for (const auto& c : causas) r.push_back(FormateaError(c));
  return JoinLines(r, "\r\n");
}

}  // namespace

void AddColumn(TColumnDefinitionArray& lista, const std::string& expresion,
               const std::string& titulo, int tipo, int ancho, bool visible, bool esColor,
               int grupo, int indiceOrden, int orden, bool esCasilla, bool activa) {
  // The arguments come as grupo, indiceOrden, orden, but the struct's fields are SortIndex,
  // SortOrder, GroupIndex. The brace list puts them in struct order.
  lista.push_back({expresion, titulo, tipo, ancho, visible, esColor, indiceOrden, orden, grupo,
                   esCasilla, activa});
}

void InsertColumn(TColumnDefinitionArray& lista, const std::string& expresion,
                  const std::string& titulo, int tipo, int ancho, bool visible, int posicion,
                  bool esColor, int grupo, int indiceOrden, int orden) {
  // An inserted column is never a check box and is always active.
  const TColumnDefinition d{expresion,   titulo, tipo,  ancho, visible, esColor,
                            indiceOrden, orden,  grupo, false, true};
  // A negative position, or one at or past the end, appends the column.
  if (posicion < 0 || posicion >= static_cast<int>(lista.size()))
    lista.push_back(d);
  else
    lista.insert(lista.begin() + posicion, d);
}

// For example "mesa" gives "mesas" and "papel" gives "papeles".
std::string PluralDe(const std::string& singular) {
  if (singular.empty()) return "";
  return singular + (EsVocal(singular) ? "s" : "es");
}

std::string ClausulaBusqueda(const std::vector<std::string>& columnas, const std::string& texto,
                             const std::string& propia, const std::string& extra,
                             const TZConnection* conexion) {
  std::vector<std::string> partes;
  // The text is wrapped in "%" and made a literal once, and every column compares against that
  // same pattern.
  const std::string patron = LiteralTexto(conexion, "%" + texto + "%");
  for (const auto& c : columnas) partes.push_back("(" + c + " LIKE " + patron + ")");
  if (!propia.empty()) partes.push_back("(" + propia + ")");
  if (!extra.empty()) partes.push_back("(" + extra + ")");
  return JoinLines(partes, " OR\r\n       ");
}

std::string ConBusqueda(const std::string& sql, const std::vector<std::string>& columnas,
                        const std::string& busqueda, bool agrupado, const TZConnection* conexion) {
  // An empty condition returns the statement unchanged, with no GROUP BY or HAVING.
  if (busqueda.empty()) return sql;
  std::string r = sql;
  // A GROUP BY is added only when the caller's statement is not grouped, the connection is known
  // and is not MySQL, and there are columns. A null connection therefore gets no GROUP BY.
  if (!agrupado && conexion != nullptr && !conexion->EsMySQL() && !columnas.empty())
    r += "\r\nGROUP BY " + JoinLines(columnas, ", ");
  return r + "\r\nHAVING " + busqueda;
}

std::string SqlListado(const TPartesListado& p) {
  std::string alias = p.alias;
  // The alias gains a trailing dot so the deletion flag is qualified: alias "c" gives "c.Borrado =
  // 0".
  if (!alias.empty() && alias.back() != '.') alias += '.';
  // With fewer than two expressions the select list is "*", so a single expression is dropped too.
  const std::string columnas =
      p.expresiones.size() < 2 ? "*" : JoinLines(p.expresiones, ",\r\n" + std::string(16, ' '));
  std::vector<std::string> condiciones;
  // Empty condition and filter are skipped. The Borrado test is always there, so the WHERE line is
  // never empty.
  for (const std::string& c : {p.condicion, p.filtro, alias + "Borrado = 0"})
    if (!c.empty()) condiciones.push_back("(" + c + ")");
  std::vector<std::string> lineas = {"SELECT DISTINCT " + columnas, "FROM " + p.fuente,
                                     "WHERE " + JoinLines(condiciones, " AND\r\n      ")};
  if (!p.agrupar.empty()) lineas.push_back("GROUP BY " + p.agrupar);
  return JoinLines(lineas, "\r\n");
}

TDataSet* CurrentUser() { return gUsuario; }
void SetCurrentUser(TDataSet* usuario) { gUsuario = usuario; }
void SetUserNameField(const std::string& campo) { gCampoNombreUsuario = campo; }

std::string NombreUsuarioActual() {
  // No user, no field name, or a closed dataset gives an empty name. A missing field does too.
  if (gUsuario == nullptr || gCampoNombreUsuario.empty() || !gUsuario->Active()) return "";
  TField* f = gUsuario->FindField(gCampoNombreUsuario);
  return f != nullptr ? f->AsString() : "";
}

std::string TItemClass::GetCatalogCaption() const {
  return Capitaliza(GetPluralName(), true, false);
}

void TItemClass::ConfigurePrint(std::string& titulo) const {
  titulo = "Catálogo de " + GetPluralName();
}

std::string TItemClass::GetEditRejectHeader() const {
  return "No es posible editar " + DefiniteName() + " por las siguientes causas:";
}
std::string TItemClass::GetAddRejectHeader() const {
  return "No es posible agregar " + IndefiniteName() + " por las siguientes causas:";
}
std::string TItemClass::GetRemoveRejectHeader() const {
  return "No es posible borrar " + DefiniteName() + " por las siguientes causas:";
}
std::string TItemClass::GetRejectHeader() const {
  return "No es posible guardar " + DefiniteName() + " por las siguientes causas:";
}

void TItemClass::LogActivity(const std::string& accion, const std::string& usuario, int llave,
                             const std::string& objeto, TZConnection* conexion) const {
  // Empty user and object strings go to RegistrarActividad as null pointers rather than as empty
  // strings.
  if (!UsesActivityLog()) return;
  RegistrarActividad(conexion, accion, usuario.empty() ? nullptr : &usuario, llave,
                     objeto.empty() ? nullptr : &objeto);
}

std::string TItemClass::GetDefiniteArticle() const { return PorGenero(GetGender(), "el", "la"); }
std::string TItemClass::GetIndefiniteArticle() const { return PorGenero(GetGender(), "un", "una"); }
std::string TItemClass::GetNewWord() const { return PorGenero(GetGender(), "nuevo", "nueva"); }
std::string TItemClass::GetNoneSelectedText() const {
  return PorGenero(GetGender(), "ninguno seleccionado", "ninguna seleccionada");
}

bool TItemClass::HasPermission(int operacion) const {
  const std::string campo = GetPermissionField(operacion);
  // A kind with no field for this operation, or no current user, is granted the right.
  if (campo.empty() || gUsuario == nullptr) return true;
  // In debug mode rights changed by someone else apply at once.
  if (ModoDebug())
    if (auto* q = qobject_cast<TZQuery*>(gUsuario)) q->Refresh();
  TField* f = gUsuario->FindField(campo);
  // A missing field, a null value, or any value other than 1 denies the right.
  return f != nullptr && !f->IsNull() && f->AsLargeInt() == 1;
}

bool TItemClass::DeleteRecord(int llave, TStringList& causas) const {
  TZConnection* c = DefaultConnection();
  // Without the shared connection nothing is deleted, and the reason is added to the caller's
  // list.
  if (c == nullptr) {
    causas.push_back("No se ha definido un metodo para borrar " + IndefiniteName() + ".");
    return false;
  }
  try {
    EjecutaSQL(c, "DELETE FROM " + GetTableName() + " WHERE " + GetKeyField() + " = " +
                      std::to_string(llave));
    return true;
  } catch (const std::exception& e) {
    // A failed DELETE becomes the cause "<exception class>: <message>" instead of propagating.
    causas.push_back(NombreDeClase(e) + ": " + e.what());
    return false;
  }
}

std::string TItemClass::SqlSinRenglones() const {
  // A key is never unequal to itself, so the result has the table's columns and no rows.
  return "SELECT * FROM " + GetTableName() + " WHERE " + GetKeyField() + " <> " + GetKeyField();
}

std::string TItemClass::SqlDelRegistro(int llave) const {
  return "SELECT * FROM " + GetTableName() + " WHERE " + GetKeyField() + " = " +
         std::to_string(llave);
}

bool TItemClass::Validar(TDataSet& datos, TZConnection* conexion, int modo, int id,
                         TStringList& causas, const TPreguntaParecidos& parecidos) const {
  const std::string campo = GetNameField();
  // A kind without a name field passes validation at once.
  if (campo.empty()) return true;
  // Each check that fails adds its own cause and clears r, so the user sees every problem
  // together. Only the duplicate check returns at once.
  bool r = true;
  TField& nombre = datos.FieldByName(campo);
  const std::string valor = nombre.IsNull() ? "" : nombre.AsString();
  const std::string delNombre =
      GetNameFieldArticle() + " " + GetNameFieldCaption() + " de " + DefiniteName();
  // Blanks alone name nothing either.
  if (Trim(valor).empty()) {
    r = false;
    causas.push_back("No se ha especificado " + delNombre);
  }
  // A name goes into file names and tab-separated listings: a line break or tab would split them.
  if (std::any_of(valor.begin(), valor.end(),
                  [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; })) {
    r = false;
    causas.push_back(Capitaliza(delNombre, false, false) +
                     " no puede tener saltos de línea, tabuladores ni otros caracteres de control");
  }
  // Characters, not bytes: the column counts characters.
  const auto caracteres = std::count_if(valor.begin(), valor.end(), [](char c) {
    // Only bytes that are not UTF-8 continuation bytes (10xxxxxx) are counted. For example "Peña"
    // is 5 bytes and counts 4 characters.
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  });
  if (GetNameMaxLength() > 0 && caracteres > GetNameMaxLength()) {
    r = false;
    causas.push_back(Capitaliza(delNombre, false, false) + " no puede tener más de " +
                     std::to_string(GetNameMaxLength()) + " caracteres");
  }
  if (!Trim(valor).empty()) {
    const std::string motivo = MotivoNombreRechazado(valor);
    if (!motivo.empty()) {
      r = false;
      causas.push_back(motivo);
    }
  }
  // The duplicate search runs even when the name is blank. It does not exclude rows marked
  // Borrado.
  std::string sql = "SELECT " + campo + " FROM " + GetTableName() + " WHERE (" + campo + " = " +
                    LiteralTexto(conexion, valor);
  // A Config.db written by the Windows program holds the same name in Windows-1252.
  std::string ansi;
  // The conversion matters only when it succeeds and changes the bytes, which means the name has
  // non-ASCII characters.
  if (conexion != nullptr && !conexion->EsMySQL() && Windows1252DeUtf8(valor, ansi) &&
      ansi != valor) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string hex;
    // Each byte becomes two hex digits, so non-UTF-8 bytes never appear in the statement's text.
    // For example "é" (UTF-8 C3 A9) is the single byte E9 in Windows-1252 and gives X'E9'.
    for (const unsigned char c : ansi) hex += {kHex[c >> 4], kHex[c & 15]};
    sql += " OR " + campo + " = CAST(X'" + hex + "' AS TEXT)";
  }
  sql += ")";
  // When editing, the record's own row is left out so keeping its name is not a duplicate.
  if (modo == mdEditando) sql += " AND " + GetKeyField() + " <> " + std::to_string(id);
  std::unique_ptr<TNVOZQuery> q(NuevoQry(conexion, sql, nullptr));
  if (!q->IsEmpty()) {
    causas.push_back("Ya existe " + DefiniteName() + " '" + valor + "'");
    return false;
  }
  // The similar-names question is asked only when every earlier check passed, the record is being
  // added, the kind asks for it, and a callback was given.
  if (r && modo == mdAgregando && ChecksSimilarNames() && parecidos &&
      parecidos(valor, GetTableName(), GetPluralName(), campo, GetGender() != 0, "Borrado = 0",
                conexion))
    r = false;  // the user declined: no reason, the window stays open
  return r;
}

int TItemClass::Guardar(TDataSet& datos, TZConnection* conexion, const std::function<void()>& antes,
                        const std::function<void()>& despues, TZConnection* sello) const {
  // Held for the whole call, through the post, the commit, any rollback and the stamp.
  TEspera espera;
  if (conexion != nullptr) conexion->StartTransaction();
  int llave = -1;
  try {
    // A caller's own step replaces BeforePost; it does not run in addition to it.
    if (antes)
      antes();
    else
      BeforePost(datos);
    datos.Post();
    if (despues) despues();
    if (conexion != nullptr) conexion->Commit();
    // The key is read after the post so a key assigned on insert is returned.
    llave = datos.FieldByName(GetKeyField()).AsInteger();
  } catch (const std::exception& e) {
    MensajeError("No fué posible guardar " + DefiniteName() +
                 ".\r\n\r\nExcepción: " + NombreDeClase(e) + "\r\nMensaje: " + e.what());
    // Rolling back only while the transaction is still open avoids a second rollback after a
    // failed commit.
    if (conexion != nullptr && conexion->InTransaction()) conexion->Rollback();
    // Cancelling drops the unsaved changes so the dataset does not stay in edit or insert state
    // after the failure.
    if (datos.State() == TDataSetState::dsEdit || datos.State() == TDataSetState::dsInsert)
      datos.Cancel();
    // In debug mode the exception is rethrown after the cleanup; otherwise the caller sees -1.
    if (ModoDebug()) throw;
    return -1;
  }
  // The stamp runs after the commit and outside the transaction. Its failure is ignored, so a row
  // already committed still counts as saved.
  if (!GetTimestampField().empty() && sello != nullptr) {
    // SQLite has no NOW(): its own clock, in local time as NOW() gives it.
    const char* const ahora = sello->EsMySQL() ? "NOW()" : "datetime('now', 'localtime')";
    try {
      EjecutaSQL(sello, "UPDATE " + GetTableName() + " SET " + GetTimestampField() + " = " + ahora +
                            " WHERE " + GetKeyField() + " = " + std::to_string(llave));
    } catch (const std::exception&) {
    }
  }
  return llave;
}

bool TItemClass::RemoveRecord(int llave, TStringList* causas, bool preguntar,
                              bool mostrarCausas) const {
  TStringList propias;
  // The kind's refusal is shown only if it gave reasons. It returns false either way.
  if (!CanRemoveRecord(llave, propias)) {
    if (!propias.empty()) {
      std::string texto;
      UneLineas(propias, texto);
      MensajeError(GetRemoveRejectHeader() + "\r\n\r\n" + texto);
    }
    return false;
  }
  std::string nombre;
  bool hayNombre = false;
  if (preguntar) {
    std::string pregunta = "¿Está seguro de querer borrar " + DefiniteName() + "?";
    if (!GetNameField().empty()) {
      // Fetching the name both shows it in the question and confirms that the row still exists
      // before anything is asked.
      std::unique_ptr<TNVOZQuery> q(NuevoQry(DefaultConnection(),
                                             "SELECT " + GetNameField() + " AS Nombre FROM " +
                                                 GetTableName() + " WHERE " + GetKeyField() +
                                                 " = " + std::to_string(llave),
                                             nullptr));
      if (q->IsEmpty()) {
        MensajeError("Se quiere borrar " + DefiniteName() + " con el ID " + std::to_string(llave) +
                     " y este no existe en la base de datos.");
        return false;
      }
      nombre = q->FieldByName("Nombre").AsString();
      hayNombre = true;
      // The name goes in before the final "?": "¿Está seguro de querer borrar el cliente: Juan?".
      pregunta.insert(pregunta.size() - 1, ": " + nombre);
    }
    // Any answer but Yes returns true without deleting anything.
    if (Dialogos().Mensaje(TTipoMensaje::Confirmacion, "Confirmación", pregunta, TBotones::YesNo) !=
        mrYes)
      return true;
  }
  TStringList temporal;
  // When the caller passes no list, a local one takes the reasons, so DeleteRecord always has
  // somewhere to write them.
  TStringList& razones = causas != nullptr ? *causas : temporal;
  // The right is checked only after the confirmation, and a refusal is reported by name.
  if (!HasPermission(opBorrar)) {
    MensajeError("El usuario " + NombreUsuarioActual() + " no tiene permiso para borrar " +
                 DefiniteName() + ".");
    return false;
  }
  BeforeRemove(llave);
  const bool r = DeleteRecord(llave, razones);
  // The activity log and AfterRemove run only after a successful delete. The log entry names the
  // record when its name was fetched.
  if (r) {
    LogActivity("Borrar " + ClassName() + " ID: " + std::to_string(llave) +
                    (hayNombre ? " (" + nombre + ")" : ""),
                "", llave, GetTableName(), nullptr);
    AfterRemove(llave);
  }
  if (mostrarCausas && !r)
    MensajeError("No fué posible borrar " + DefiniteName() +
                 " por las siguientes razones:\r\n\r\n" + UnirRazones(razones));
  return r;
}

TColumnDefinitionArray ColumnasDelCatalogo(const TItemClass* clase, const std::string& alias,
                                           const std::string& llave, bool modoDebug) {
  TColumnDefinitionArray r;
  // A null kind yields only the key column.
  if (clase != nullptr) clase->GetColumns(r);
  for (const auto& c : r)
    if (UpperCase(c.Caption) == UpperCase(llave)) return r;
  // An integer (type 3) column goes in at position 0 and is visible only in debug mode. The alias
  // is joined to the key as given, so "c." with "ID" gives "c.ID".
  InsertColumn(r, alias + llave, "ID(Debug)", 3, 0, modoDebug, 0, false, -1, -1, 0);
  return r;
}
