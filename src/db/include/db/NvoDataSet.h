#pragma once
// Thin data-set layer: fields with typed values, a record buffer with navigation,
// edit/append/post, a client-side filter and attached-control notifications.
// Queries (ConexionSQL.h) and memory tables derive from TDataSet.
#include <QObject>
#include <functional>
#include <memory>
#include <stdexcept>
#include <compare>
#include <iosfwd>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "common/NvoFechas.h"

// Errors of the data-set layer itself (unknown field, wrong state, ...).
class EDatabaseError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class TFieldType {
  ftUnknown,
  ftString,
  ftWideString,
  ftMemo,
  ftWideMemo,
  ftGuid,
  ftSmallint,
  ftInteger,
  ftLargeint,
  ftBoolean,
  ftFloat,
  ftDate,
  ftTime,
  ftDateTime,
  ftBlob,
};
bool EsTipoTexto(TFieldType t);
bool EsTipoFecha(TFieldType t);
bool EsTipoEntero(TFieldType t);

// Immutable text bytes shared between copies. A value stays 16 bytes, and the titles, keys and
// sources a listing repeats over a year are stored once (see TInternador).
class TTexto {
 public:
  TTexto() = default;
  TTexto(std::string_view s);  // NOLINT: built from any text, as std::string was
  TTexto(const std::string& s) : TTexto(std::string_view(s)) {}  // NOLINT
  TTexto(const char* s) : TTexto(std::string_view(s)) {}         // NOLINT
  TTexto(const TTexto& o) noexcept;
  TTexto(TTexto&& o) noexcept : b_(o.b_) { o.b_ = nullptr; }
  TTexto& operator=(TTexto o) noexcept {
    std::swap(b_, o.b_);
    return *this;
  }
  ~TTexto();

  std::string_view vista() const;
  operator std::string_view() const { return vista(); }  // NOLINT
  std::string str() const { return std::string(vista()); }
  const char* c_str() const;
  size_t size() const { return vista().size(); }
  bool empty() const { return size() == 0; }

 private:
  friend class TRegistro;  // keeps the shared block in its packed cells
  struct Bloque;
  Bloque* b_ = nullptr;  // null for ""
};
inline bool operator==(const TTexto& a, const TTexto& b) { return a.vista() == b.vista(); }
inline bool operator==(const TTexto& a, std::string_view b) { return a.vista() == b; }
inline std::strong_ordering operator<=>(const TTexto& a, const TTexto& b) {
  return a.vista().compare(b.vista()) <=> 0;
}
std::ostream& operator<<(std::ostream& o, const TTexto& t);

// Hands out one shared TTexto per distinct text seen, so a column read from a server keeps each
// repeated value once. Stops remembering new texts past a bound (a column of unique values).
class TInternador {
 public:
  TTexto Texto(std::string_view s);

 private:
  std::unordered_map<std::string_view, TTexto> vistos_;  // keys point into their own TTexto
};

// NULL, integer, float (also dates as day counts) or text bytes.
using TValor = std::variant<std::monostate, long long, double, TTexto>;

// A loaded record, packed: an 8-byte payload per field and a byte for its kind (a year's listing
// is a million of them). Its values are read as TValor copies.
class TRegistro {
 public:
  TRegistro() = default;
  explicit TRegistro(std::vector<TValor>&& valores);
  explicit TRegistro(const std::vector<TValor>& valores);
  TRegistro(const TRegistro& o);
  TRegistro(TRegistro&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
  TRegistro& operator=(TRegistro o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }
  ~TRegistro();

  size_t size() const;
  TValor operator[](size_t i) const;
  TValor at(size_t i) const;  // raises std::out_of_range past the last field
  void Poner(size_t i, TValor v);
  std::vector<TValor> Valores() const;
  // Orders two values of field i as sorting does: NULL first, texts by bytes, else numbers.
  static int Comparar(const TRegistro& a, const TRegistro& b, size_t i);

 private:
  template <class Lista>
  static unsigned char* Empaquetar(Lista& valores);
  unsigned char* p_ = nullptr;  // [uint32 count][kinds][padding to 8][payloads]
};

// The text of a value as a field of that type shows it (dates "dd/mm/yyyy hh:nn:ss").
std::string TextoDeValor(const TValor& v, TFieldType tipo);

enum class TFieldKind { fkData, fkCalculated, fkLookup };

struct TFieldDef {
  std::string nombre;
  TFieldType tipo = TFieldType::ftString;
  int tamano = 0;
  bool llave = false;  // part of the primary key
  bool autoIncremento = false;
  std::string tabla;  // originating table, when the server tells
  TFieldKind clase = TFieldKind::fkData;
};

class TDataSet;

// A field of the current record.
class TField {
 public:
  TField(TDataSet* ds, int indice) : ds_(ds), indice_(indice) {}
  const std::string& FieldName() const;
  TFieldType DataType() const;
  int Size() const;
  TFieldKind FieldKind() const;
  int Index() const { return indice_; }

  bool IsNull() const;
  TValor Value() const;
  std::string AsString() const;
  long long AsLargeInt() const;
  int AsInteger() const { return static_cast<int>(AsLargeInt()); }
  double AsFloat() const;
  TDateTime AsDateTime() const { return AsFloat(); }
  bool AsBoolean() const;

  void SetValue(const TValor& v);
  void SetString(const std::string& v);
  void SetInteger(long long v);
  void SetFloat(double v);
  void SetDateTime(TDateTime v) { SetFloat(v); }
  void SetBoolean(bool v) { SetInteger(v ? 1 : 0); }
  void Clear() { SetValue(TValor{}); }

 private:
  TDataSet* ds_;
  int indice_;
};

enum class TDataSetState { dsInactive, dsBrowse, dsEdit, dsInsert };

// Observers are told when the rows or the current record change (grids, labels). Either side
// may go first: a data set being freed tells its observers, and an observer being freed stops
// observing every data set still alive, so no teardown order leaves a dangling pointer.
class IDataSetObserver {
 public:
  IDataSetObserver() = default;
  IDataSetObserver(const IDataSetObserver&) {}  // a copy observes nothing yet
  IDataSetObserver& operator=(const IDataSetObserver&) { return *this; }
  virtual ~IDataSetObserver();
  virtual void DataSetChanged(TDataSet* ds) = 0;            // rows, fields or order changed
  virtual void RecordChanged(TDataSet* ds, int recNo) = 0;  // one record's values changed
  // The data set is being freed; it must not be used from here on.
  virtual void DataSetDestroyed(TDataSet*) {}

 private:
  friend class TDataSet;
  std::vector<TDataSet*> observados_;
};

class TDataSet : public QObject {
  Q_OBJECT
 public:
  explicit TDataSet(QObject* owner = nullptr);
  ~TDataSet() override;

  // Identity, as the windows wire datasets by tag.
  int Tag = 0;
  std::string Name() const { return objectName().toStdString(); }
  void SetName(const std::string& n) { setObjectName(QString::fromStdString(n)); }

  bool Active() const { return estado_ != TDataSetState::dsInactive; }
  TDataSetState State() const { return estado_; }
  void Open();
  void Close();

  // Fields.
  int FieldCount() const { return static_cast<int>(defs_.size()); }
  TField& Fields(int i);
  TField* FindField(const std::string& nombre);    // without regard to case
  TField& FieldByName(const std::string& nombre);  // raises EDatabaseError when absent
  const std::vector<TFieldDef>& FieldDefs() const { return defs_; }

  // Navigation over the visible (filtered) records.
  int RecordCount() const { return static_cast<int>(vista_.size()); }
  int RecNo() const { return actual_ + 1; }  // 1-based; 0 when empty
  void SetRecNo(int recNo);
  bool Bof() const { return bof_; }
  bool Eof() const { return eof_; }
  bool IsEmpty() const { return vista_.empty(); }
  void First();
  void Last();
  void Next();
  void Prior();
  // Moves to the first record whose fields (";"-separated) equal the values; case-insensitive
  // text comparison when asked.
  bool Locate(const std::string& campos, const std::vector<TValor>& valores,
              bool sinMayusculas = false);

  // Editing.
  void Edit();
  void Append();
  void Insert() { Append(); }
  void Post();
  void Cancel();
  void Delete();

  // Client-side filter over the loaded records; the text is kept for display only.
  void SetFilter(std::function<bool(TDataSet&)> filtro, const std::string& texto = "");
  const std::string& FilterText() const { return textoFiltro_; }
  bool Filtered() const { return filtrado_; }
  void SetFiltered(bool activo);

  // Attached controls: while disabled, notifications wait and are sent once at the end.
  void DisableControls();
  void EnableControls();
  bool ControlsDisabled() const { return deshabilitados_ > 0; }
  void AddObserver(IDataSetObserver* o);
  void RemoveObserver(IDataSetObserver* o);

  // Raw access for grids and fast copies: value of field `campo` in visible record `fila`.
  TValor ValorEn(int fila, int campo) const;
  // Hands over every loaded record (in load order) and closes the data set.
  std::vector<TRegistro> ExtraerFilas();

  std::function<void(TDataSet&)> AfterPost;

 protected:
  // Hooks for derived classes.
  virtual void DoOpen() = 0;  // fills defs_ and filas_
  virtual void DoClose() {}
  virtual void DoPost(std::vector<TValor>& fila, const std::vector<TValor>* original, bool nueva);
  virtual void DoDelete(const std::vector<TValor>& fila);

  void DefinirCampos(std::vector<TFieldDef> defs);
  void VaciarFilas();
  void ReconstruirVista();
  void NotificarCambio();
  void NotificarRegistro(int fila);
  void PonerActual(int fila);

  std::vector<TFieldDef> defs_;
  std::vector<std::unique_ptr<TField>> campos_;
  std::vector<TRegistro> filas_;
  std::vector<int> vista_;  // visible rows, indices into filas_
  int actual_ = -1;         // index into vista_
  TDataSetState estado_ = TDataSetState::dsInactive;

 private:
  friend class TField;
  TValor ValorActual(int campo) const;
  int CampoIndice(const std::string& nombre) const;
  void AvisarObservadores(const std::function<void(IDataSetObserver*)>& aviso);

  bool bof_ = true, eof_ = true;
  bool HayActual() const { return actual_ >= 0 && actual_ < static_cast<int>(vista_.size()); }

  std::vector<TValor> edicion_;   // the record being edited or appended
  std::vector<TValor> original_;  // its values before the edit
  std::function<bool(TDataSet&)> filtro_;
  std::string textoFiltro_;
  bool filtrado_ = false;
  int deshabilitados_ = 0;
  bool cambioPendiente_ = false;
  std::vector<IDataSetObserver*> observadores_;
  // Filter evaluation looks at one row through the regular fields.
  int filaEvaluada_ = -1;
};

// In-memory table: field definitions copied from a query, records appended by the program.
class TMemTable : public TDataSet {
  Q_OBJECT
 public:
  explicit TMemTable(QObject* owner = nullptr) : TDataSet(owner) {}
  // Field definitions used by the next Open; Close discards the records, not the definitions.
  void AddFieldDef(const TFieldDef& def);
  void ClearFieldDefs();
  std::vector<TFieldDef>& Definiciones() { return definiciones_; }
  bool HasFieldDef(const std::string& nombre) const;
  // Sorts the records by a ";"-separated field list, ascending, NULL first.
  void SortOn(const std::string& campos);
  void EmptyTable();
  // Appends a whole record in field order, without going through Append/Post.
  void AppendRow(std::vector<TValor> fila);
  // Appends loaded records whose fields are the table's own, in its order.
  void AppendRows(std::vector<TRegistro> filas);
  // Room for this many more records, so a large load grows the table once.
  void ReservarFilas(size_t mas);

 protected:
  void DoOpen() override;
  void DoClose() override;

 private:
  std::vector<TFieldDef> definiciones_;
};
