#pragma once
// What a record kind tells the catalog and the item window about its table (names, gender,
// listing columns, permissions), the listing's SQL, and the record operations that need no
// window: validation, saving and deleting, shared by the item window and the command line.
#include <functional>
#include <string>
#include <vector>

#include "db/NvoDBUtils.h"
#include "forms/NvoColumnasBusqueda.h"

class TFrmItem;
class QTableView;

// One column of a listing.
struct TColumnDefinition {
  std::string Expression;  // select-list expression, normally ending in " as " + name
  std::string Caption;
  int FieldType = 1;  // 1 text, 3 integer, 7 currency, 9 date, 10 time, 11 date and time
  int Width = 0;      // pixels; 0 or less keeps the grid's default
  bool Visible = true;
  bool IsColor = false;
  int SortIndex = -1;
  int SortOrder = 0;  // 0 none, 1 ascending, 2 descending
  int GroupIndex = -1;
  bool IsCheck = false;
  bool Active = true;
};
using TColumnDefinitionArray = std::vector<TColumnDefinition>;

// Option groups of a listing grid, with the catalog's settings, that a record kind may change
// through its ConfigureGrid... hooks.
struct TOpcionesComportamiento {
  bool BusquedaIncremental = true;  // typing in the grid searches the search column
  bool PistasDeCelda = true;        // hints from the "_HINT" companion columns
};
struct TOpcionesPersonalizacion {
  bool MoverColumnas = true;
  bool AjustarColumnas = true;  // the user may resize columns
  bool OrdenarColumnas = true;  // a header click sorts by that column
};
struct TOpcionesDatos {
  bool Editar = false;  // check boxes may be ticked in the listing
};
struct TOpcionesSeleccion {
  bool FilaCompleta = true;
  bool Multiple = false;
};

void AddColumn(TColumnDefinitionArray& lista, const std::string& expresion,
               const std::string& titulo, int tipo, int ancho, bool visible, bool esColor,
               int grupo, int indiceOrden, int orden, bool esCasilla, bool activa);
void InsertColumn(TColumnDefinitionArray& lista, const std::string& expresion,
                  const std::string& titulo, int tipo, int ancho, bool visible, int posicion,
                  bool esColor, int grupo, int indiceOrden, int orden);

// Singular + "s" after a vowel (accented ones too), + "es" otherwise; empty stays empty.
std::string PluralDe(const std::string& singular);

// The listing's HAVING condition: every search column LIKE '%texto%' (quotes doubled, "%" and
// "_" left as wildcards), then the record kind's and the extra clause, joined by OR.
std::string ClausulaBusqueda(const std::vector<std::string>& columnas, const std::string& texto,
                             const std::string& propia, const std::string& extra,
                             const TZConnection* conexion);

// The listing with its search: a HAVING line. SQLite takes HAVING only on grouped queries, so
// there a listing without GROUP BY is grouped by its own columns first (the rows stay those of
// SELECT DISTINCT).
std::string ConBusqueda(const std::string& sql, const std::vector<std::string>& columnas,
                        const std::string& busqueda, bool agrupado, const TZConnection* conexion);

// Listing statement up to its GROUP BY line (select, from, where and group).
struct TPartesListado {
  std::vector<std::string> expresiones;
  std::string fuente, condicion, filtro, alias, agrupar;
};
std::string SqlListado(const TPartesListado& p);

enum TOperacionItem { opEditar = 0, opAgregar = 1, opBorrar = 2, opMostrar = 4 };
enum TModoItem { mdNinguno = 0, mdEditando = 1, mdMostrando = 3, mdAgregando = 4 };

// The signed-in user's rights (one row, one integer column per right); none in this program,
// so every permission is granted.
TDataSet* CurrentUser();
void SetCurrentUser(TDataSet* usuario);
void SetUserNameField(const std::string& campo);
std::string NombreUsuarioActual();

// Asks whether to give up adding a name that resembles existing ones (true: give up).
using TPreguntaParecidos = std::function<bool(
    const std::string& nombre, const std::string& tabla, const std::string& plural,
    const std::string& campo, bool femenino, const std::string& condicion, TZConnection* c)>;

// The windows register each kind's editor at start-up; the record kinds themselves live below
// the windows. Throws std::logic_error for a kind whose editor was never registered.
using TFabricaDeVentana = std::function<TFrmItem*()>;
void RegistrarVentana(const std::string& clase, TFabricaDeVentana fabrica);

// A record kind: the description the catalog asks for without creating a window.
class TItemClass {
 public:
  virtual ~TItemClass() = default;
  virtual std::string ClassName() const = 0;
  // The kind's editor: by default the one its window library registered under ClassName().
  virtual TFrmItem* CrearVentana() const;

  virtual std::string GetKeyField() const { return "ID"; }
  virtual std::string GetListingKeyField() const { return GetKeyField(); }
  virtual std::string GetTimestampField() const { return "TS"; }
  virtual std::string GetPermissionField(int /*operacion*/) const { return ""; }
  virtual bool AllowsItemAction() const { return true; }
  virtual int GetGender() const { return 0; }
  virtual std::string GetSingularName() const { return "item"; }
  virtual std::string GetPluralName() const { return PluralDe(GetSingularName()); }
  virtual std::string GetCatalogCaption() const;
  virtual std::string GetSearchClause(const std::string& /*texto*/) const { return ""; }
  virtual std::string GetTableName() const = 0;
  virtual void GetColumns(TColumnDefinitionArray& columnas) const = 0;
  virtual std::string GetListingSource() const { return GetTableName(); }
  virtual std::string GetTableAlias() const { return ""; }
  virtual std::string GetListingGroupBy() const { return ""; }
  virtual std::string GetListingOrderBy() const { return ""; }
  virtual std::string GetListingCondition() const { return ""; }
  virtual std::string GetFilterExpression() const { return ""; }
  virtual std::string GetFilterCaption() const { return ""; }
  virtual void AfterRemove(int /*llave*/) const {}
  virtual void BeforeRemove(int /*llave*/) const {}

  virtual bool UsesActivityLog() const { return true; }
  virtual bool ChecksSimilarNames() const { return true; }
  virtual std::string GetNameField() const { return "nombre"; }
  virtual std::string GetNameFieldCaption() const { return "nombre"; }
  virtual std::string GetNameFieldArticle() const { return "el"; }
  // Characters the name column holds; 0: no limit checked.
  virtual int GetNameMaxLength() const { return 0; }
  // A kind's own refusal of a name (not blank) on top of the common checks: the reason, or
  // empty when the name is fine.
  virtual std::string MotivoNombreRechazado(const std::string& /*nombre*/) const { return ""; }
  virtual void ConfigureGridBehavior(TOpcionesComportamiento& /*opciones*/) const {}
  virtual void ConfigureGridCustomize(TOpcionesPersonalizacion& /*opciones*/) const {}
  virtual void ConfigureGridData(TOpcionesDatos& /*opciones*/) const {}
  virtual void ConfigureGridSelection(TOpcionesSeleccion& /*opciones*/) const {}
  virtual void ConfigureGridView(QTableView* /*vista*/) const {}
  // The printout's title (the catalog replaces it afterwards).
  virtual void ConfigurePrint(std::string& titulo) const;
  virtual bool AllowsPrint() const { return true; }
  virtual bool AllowsNew() const { return true; }
  virtual bool AllowsEdit() const { return true; }
  virtual bool AllowsDelete() const { return true; }
  virtual bool CanEditRecord(int, TStringList&) const { return true; }
  virtual bool CanShowRecord(int, TStringList&) const { return true; }
  virtual bool CanAddRecord(TStringList&) const { return true; }
  virtual bool CanRemoveRecord(int, TStringList&) const { return true; }
  virtual std::string GetEditRejectHeader() const;
  virtual std::string GetAddRejectHeader() const;
  virtual std::string GetRemoveRejectHeader() const;
  // Header of the reasons a record cannot be saved.
  virtual std::string GetRejectHeader() const;
  virtual void LogActivity(const std::string& accion, const std::string& usuario, int llave,
                           const std::string& objeto, TZConnection* conexion) const;
  // Runs inside the saving transaction just before the row is posted.
  virtual void BeforePost(TDataSet& /*datos*/) const {}
  // Deletes one row on the shared connection; false with the reasons when it could not.
  virtual bool DeleteRecord(int llave, TStringList& causas) const;

  std::string GetDefiniteArticle() const;
  std::string GetIndefiniteArticle() const;
  std::string GetNewWord() const;
  std::string GetNoneSelectedText() const;
  std::string DefiniteName() const { return GetDefiniteArticle() + " " + GetSingularName(); }
  std::string IndefiniteName() const { return GetIndefiniteArticle() + " " + GetSingularName(); }
  bool HasPermission(int operacion) const;

  // The table's columns without any row (to append one), and one record by its key.
  std::string SqlSinRenglones() const;
  std::string SqlDelRegistro(int llave) const;

  // Validation of the row in `datos` before saving: the name given (not blank), within its
  // length, without control characters, not refused by the kind, and unique (rows marked
  // Borrado count too); when
  // adding, the similar-names question when the kind asks for it.
  bool Validar(TDataSet& datos, TZConnection* conexion, int modo, int id, TStringList& causas,
               const TPreguntaParecidos& parecidos = {}) const;
  // Posts the row in a transaction (BeforePost first) and stamps the save time; the key, or -1
  // after telling the user why it failed.
  // A window passes its own steps around the post; by default BeforePost of the kind runs.
  // The save time goes to `sello` (none: not stamped, as for rows kept in memory); without a
  // connection the post runs without a transaction.
  int Guardar(TDataSet& datos, TZConnection* conexion, const std::function<void()>& antes = {},
              const std::function<void()>& despues = {}) const {
    return Guardar(datos, conexion, antes, despues, conexion);
  }
  int Guardar(TDataSet& datos, TZConnection* conexion, const std::function<void()>& antes,
              const std::function<void()>& despues, TZConnection* sello) const;
  // Asks first when told, then deletes; the reasons of a failure are shown when told.
  bool RemoveRecord(int llave, TStringList* causas, bool preguntar, bool mostrarCausas) const;
};

// The listing's columns: the kind's, with its key first ("ID(Debug)", shown only in debug
// mode) unless a column is already captioned as the key.
TColumnDefinitionArray ColumnasDelCatalogo(const TItemClass* clase, const std::string& alias,
                                           const std::string& llave, bool modoDebug);
