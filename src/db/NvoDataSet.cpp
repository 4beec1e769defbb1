/*
 * Implements an in-memory dataset with a cursor. Rows are compact TRegistro buffers whose text
 * cells share reference-counted TTexto blocks, and TField objects read and write the current row
 * through their owning TDataSet by column index. TDataSet keeps every row in filas_ and the
 * visible, filtered order as row indices in vista_; navigation moves actual_ over vista_. Edit and
 * Append work on a copy in edicion_ until Post writes it back through the DoPost hook, and field
 * reads follow the dataset state. filaEvaluada_ briefly points reads at one raw row during
 * filtering and Locate. Observers are told of changes, which are merged while controls are
 * disabled, and TMemTable adds field definitions, bulk loading and sorting.
 */
#include "db/NvoDataSet.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <ostream>
#include <type_traits>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "common/NvoTexto.h"

namespace {
// Default-constructed TValor, the null value that ValorActual and SetValue hand out or store.
const TValor kNulo{};

// Formats with up to 15 significant digits and drops trailing zeros, so 0.5 gives "0.5" and 1e20
// gives "1e+20"; SetValue and TextoDeValor both use it, so text made from a float looks the same
// on either path.
std::string FormatoFloat(double v) {
  char b[64];
  snprintf(b, sizeof b, "%.15g", v);
  return b;
}
}  // namespace

// Used by SetValue to decide how to convert an assigned value; ftGuid and ftBlob count as text
// here.
bool EsTipoTexto(TFieldType t) {
  return t == TFieldType::ftString || t == TFieldType::ftWideString || t == TFieldType::ftMemo ||
         t == TFieldType::ftWideMemo || t == TFieldType::ftGuid || t == TFieldType::ftBlob;
}

bool EsTipoFecha(TFieldType t) {
  return t == TFieldType::ftDate || t == TFieldType::ftTime || t == TFieldType::ftDateTime;
}

// ftBoolean counts as an integer type, so SetValue stores booleans as long long through
// AsLargeInt.
bool EsTipoEntero(TFieldType t) {
  return t == TFieldType::ftSmallint || t == TFieldType::ftInteger || t == TFieldType::ftLargeint ||
         t == TFieldType::ftBoolean;
}

// ---------------------------------------------------------------- TTexto

struct TTexto::Bloque {
  // Number of TTexto objects and record cells holding this block; the last one to let go frees it.
  std::atomic<uint32_t> referencias;
  uint32_t largo;
  // Trailing storage: the block is allocated with room for largo characters plus a terminator
  // after this member, so c_str can return datos directly.
  char datos[1];
};

// An empty view leaves b_ null, so empty texts allocate nothing; vista and c_str turn the null
// block into an empty result.
TTexto::TTexto(std::string_view s) {
  if (s.empty()) return;
  // The length must fit in the uint32_t largo with one more byte for the terminator.
  if (s.size() > UINT32_MAX - 1) throw std::length_error("texto demasiado largo");
  void* m = ::operator new(offsetof(Bloque, datos) + s.size() + 1);
  b_ = static_cast<Bloque*>(m);
  // The memory is raw, so the atomic counter has to be constructed in place and destroyed by hand
  // before the block is freed.
  new (&b_->referencias) std::atomic<uint32_t>(1);
  b_->largo = static_cast<uint32_t>(s.size());
  std::memcpy(b_->datos, s.data(), s.size());
  b_->datos[s.size()] = '\0';
}

TTexto::TTexto(const TTexto& o) noexcept : b_(o.b_) {
  if (b_ != nullptr) b_->referencias.fetch_add(1, std::memory_order_relaxed);
}

TTexto::~TTexto() {
  // The thread that takes the count from 1 to 0 is the last owner and frees the block; acq_rel
  // ordering makes the other owners' earlier accesses happen before the free.
  if (b_ != nullptr && b_->referencias.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    b_->referencias.~atomic();
    ::operator delete(b_);
  }
}

std::string_view TTexto::vista() const {
  return b_ == nullptr ? std::string_view() : std::string_view(b_->datos, b_->largo);
}

const char* TTexto::c_str() const { return b_ == nullptr ? "" : b_->datos; }

std::ostream& operator<<(std::ostream& o, const TTexto& t) { return o << t.vista(); }

// Equal strings passed here share one block. The map key views the stored TTexto's own characters,
// so the key stays valid as long as the map holds that text.
TTexto TInternador::Texto(std::string_view s) {
  // Past this many distinct values the column is not worth remembering.
  constexpr size_t kMaximo = 1 << 16;
  if (auto it = vistos_.find(s); it != vistos_.end()) return it->second;
  TTexto t(s);
  // Past the limit a new text is still returned, but it is not remembered, so later equal strings
  // get blocks of their own.
  if (vistos_.size() < kMaximo) vistos_.emplace(t.vista(), t);
  return t;
}

// ---------------------------------------------------------------- TRegistro

namespace {
// Per-cell type tag, one byte per value in the record header.
enum : unsigned char { kNulo_, kEntero, kReal, kTexto };

// Each value takes one 8-byte cell; the tag byte in the header tells which member is live.
union TCelda {
  long long entero;
  double real;
  void* texto;  // a TTexto's block, one reference held
};

// The count and the n tag bytes, rounded up to a multiple of 8 so the cells that follow are
// aligned: n=3 gives (4+3+7)/8*8 = 8, and n=5 gives 16.
size_t Cabecera(uint32_t n) { return (sizeof(uint32_t) + n + 7) / 8 * 8; }
}  // namespace

// Each cell written once, in place (a listing packs a million records). The texts of a list
// that is going away are taken from it; those of one that stays get a reference of their own.
template <class Lista>
unsigned char* TRegistro::Empaquetar(Lista& valores) {
  const auto n = static_cast<uint32_t>(valores.size());
  const size_t cab = Cabecera(n);
  auto* p = static_cast<unsigned char*>(::operator new(cab + n * sizeof(TCelda)));
  std::memcpy(p, &n, sizeof n);
  unsigned char* tipos = p + sizeof(uint32_t);
  auto* celdas = reinterpret_cast<TCelda*>(p + cab);
  for (uint32_t i = 0; i < n; ++i) {
    auto& v = valores[i];
    // Zeroing the whole cell first gives null cells all-zero bits and a defined pointer for text
    // cells whose TTexto was empty.
    celdas[i].entero = 0;
    if (const auto* e = std::get_if<long long>(&v)) {
      tipos[i] = kEntero;
      celdas[i].entero = *e;
    } else if (const auto* d = std::get_if<double>(&v)) {
      tipos[i] = kReal;
      celdas[i].real = *d;
    } else if (auto* t = std::get_if<TTexto>(&v)) {
      tipos[i] = kTexto;
      // A const list must keep its texts, so the record takes a new reference; the temporary's
      // pointer is cleared so that its destructor does not give it back.
      if constexpr (std::is_const_v<Lista>) {
        TTexto copia(*t);  // the record keeps this reference
        celdas[i].texto = copia.b_;
        copia.b_ = nullptr;
      } else {
        // The list's TTexto is left empty and its reference moves into the record, so no count
        // changes.
        celdas[i].texto = t->b_;
        t->b_ = nullptr;
      }
    } else {
      tipos[i] = kNulo_;
    }
  }
  return p;
}

// Inside the constructor the named parameter is a non-const lvalue, so Empaquetar takes the texts
// and leaves empty TTexto values in the caller's vector.
TRegistro::TRegistro(std::vector<TValor>&& valores) : p_(Empaquetar(valores)) {}

TRegistro::TRegistro(const std::vector<TValor>& valores) : p_(Empaquetar(valores)) {}

// The byte copy duplicates the block pointers, so each text cell then gets one more reference to
// match.
TRegistro::TRegistro(const TRegistro& o) {
  if (o.p_ == nullptr) return;
  const uint32_t n = static_cast<uint32_t>(o.size());
  const size_t bytes = Cabecera(n) + n * sizeof(TCelda);
  p_ = static_cast<unsigned char*>(::operator new(bytes));
  std::memcpy(p_, o.p_, bytes);
  const unsigned char* tipos = p_ + sizeof(uint32_t);
  auto* celdas = reinterpret_cast<TCelda*>(p_ + Cabecera(n));
  for (uint32_t i = 0; i < n; ++i)
    if (tipos[i] == kTexto && celdas[i].texto != nullptr)
      static_cast<TTexto::Bloque*>(celdas[i].texto)
          ->referencias.fetch_add(1, std::memory_order_relaxed);
}

// Handing each text pointer to a temporary TTexto lets its destructor release the record's
// reference; a null pointer from an empty text is ignored there.
TRegistro::~TRegistro() {
  if (p_ == nullptr) return;
  const uint32_t n = static_cast<uint32_t>(size());
  const unsigned char* tipos = p_ + sizeof(uint32_t);
  auto* celdas = reinterpret_cast<TCelda*>(p_ + Cabecera(n));
  for (uint32_t i = 0; i < n; ++i)
    if (tipos[i] == kTexto) {
      TTexto suelto;  // drops the record's reference
      suelto.b_ = static_cast<TTexto::Bloque*>(celdas[i].texto);
    }
  ::operator delete(p_);
}

// The count sits unaligned at the start of the buffer, hence the memcpy; a record with no buffer
// has size 0.
size_t TRegistro::size() const {
  if (p_ == nullptr) return 0;
  uint32_t n;
  std::memcpy(&n, p_, sizeof n);
  return n;
}

// No bounds or null-buffer check: i must be below size(). For text, a temporary TTexto borrows the
// cell's block, its copy takes a reference for the caller, and the borrow is undone so the cell
// keeps its own reference.
TValor TRegistro::operator[](size_t i) const {
  const unsigned char tipo = p_[sizeof(uint32_t) + i];
  const TCelda& c = reinterpret_cast<const TCelda*>(p_ + Cabecera(static_cast<uint32_t>(size())))[i];
  switch (tipo) {
    case kEntero: return c.entero;
    case kReal: return c.real;
    case kTexto: {
      TTexto t;
      t.b_ = static_cast<TTexto::Bloque*>(c.texto);
      TTexto copia(t);
      t.b_ = nullptr;
      return copia;
    }
    default: return TValor{};
  }
}

TValor TRegistro::at(size_t i) const {
  if (i >= size()) throw std::out_of_range("TRegistro::at");
  return (*this)[i];
}

// v is taken by value so its text block can move straight into the cell. The old text's reference
// is released before the cell is overwritten.
void TRegistro::Poner(size_t i, TValor v) {
  if (i >= size()) throw std::out_of_range("TRegistro::Poner");
  unsigned char& tipo = p_[sizeof(uint32_t) + i];
  TCelda& c = reinterpret_cast<TCelda*>(p_ + Cabecera(static_cast<uint32_t>(size())))[i];
  if (tipo == kTexto) {
    TTexto suelto;  // drops the old text's reference
    suelto.b_ = static_cast<TTexto::Bloque*>(c.texto);
  }
  c.entero = 0;
  if (const auto* e = std::get_if<long long>(&v)) {
    tipo = kEntero;
    c.entero = *e;
  } else if (const auto* d = std::get_if<double>(&v)) {
    tipo = kReal;
    c.real = *d;
  } else if (auto* t = std::get_if<TTexto>(&v)) {
    tipo = kTexto;
    c.texto = t->b_;
    t->b_ = nullptr;
  } else {
    tipo = kNulo_;
  }
}

std::vector<TValor> TRegistro::Valores() const {
  std::vector<TValor> r(size());
  for (size_t i = 0; i < r.size(); ++i) r[i] = (*this)[i];
  return r;
}

// Orders column i of two records: a null sorts before any value and two nulls are equal; two texts
// compare bytewise; any other pair compares as doubles, with text parsed by atof. For example,
// integer 10 against text "9.5" gives 10 > 9.5, so 1, while text "abc" against integer 0 gives 0
// (equal). i must be valid in both records.
int TRegistro::Comparar(const TRegistro& a, const TRegistro& b, size_t i) {
  const unsigned char ta = a.p_[sizeof(uint32_t) + i], tb = b.p_[sizeof(uint32_t) + i];
  const TCelda& ca = reinterpret_cast<const TCelda*>(a.p_ + Cabecera(static_cast<uint32_t>(a.size())))[i];
  const TCelda& cb = reinterpret_cast<const TCelda*>(b.p_ + Cabecera(static_cast<uint32_t>(b.size())))[i];
  if (ta == kNulo_ || tb == kNulo_) return ta == tb ? 0 : (ta == kNulo_ ? -1 : 1);
  // Borrows the block only to read its characters; clearing b_ before returning keeps the
  // reference count unchanged.
  auto vista = [](const TCelda& c) {
    if (c.texto == nullptr) return std::string_view();
    TTexto t;
    t.b_ = static_cast<TTexto::Bloque*>(c.texto);
    const std::string_view v = t.vista();
    t.b_ = nullptr;
    return v;
  };
  if (ta == kTexto && tb == kTexto) return vista(ca).compare(vista(cb));
  auto num = [&](unsigned char t, const TCelda& c) {
    if (t == kEntero) return static_cast<double>(c.entero);
    if (t == kReal) return c.real;
    return std::atof(std::string(vista(c)).c_str());
  };
  const double x = num(ta, ca), y = num(tb, cb);
  return x < y ? -1 : (x > y ? 1 : 0);
}

// ---------------------------------------------------------------- TField

const std::string& TField::FieldName() const { return ds_->defs_[indice_].nombre; }
// Metadata is read from the dataset's current definitions by index, so a field reflects
// DefinirCampos at the time of the call.
TFieldType TField::DataType() const { return ds_->defs_[indice_].tipo; }
int TField::Size() const { return ds_->defs_[indice_].tamano; }
TFieldKind TField::FieldKind() const { return ds_->defs_[indice_].clase; }

// What this returns depends on the dataset state; see ValorActual.
TValor TField::Value() const { return ds_->ValorActual(indice_); }

bool TField::IsNull() const { return std::holds_alternative<std::monostate>(Value()); }

// Null gives an empty string. Doubles of date and time types are formatted as dates; other doubles
// go through FormatoFloat.
std::string TextoDeValor(const TValor& v, TFieldType tipo) {
  if (const auto* s = std::get_if<TTexto>(&v)) return s->str();
  if (const auto* i = std::get_if<long long>(&v)) return std::to_string(*i);
  if (const auto* d = std::get_if<double>(&v)) {
    switch (tipo) {
      case TFieldType::ftDate:
        return FormatDateTime("dd/mm/yyyy", *d);
      case TFieldType::ftTime:
        return FormatDateTime("hh:nn:ss", *d);
      case TFieldType::ftDateTime:
        return FormatDateTime("dd/mm/yyyy hh:nn:ss", *d);
      default:
        return FormatoFloat(*d);
    }
  }
  return "";
}

std::string TField::AsString() const { return TextoDeValor(Value(), DataType()); }

// Doubles are rounded half away from zero (2.5 gives 3, -2.5 gives -3). Text must parse as a whole
// integer or an EDatabaseError is thrown, and null reads as 0.
long long TField::AsLargeInt() const {
  const TValor& v = Value();
  if (const auto* i = std::get_if<long long>(&v)) return *i;
  if (const auto* d = std::get_if<double>(&v)) return static_cast<long long>(std::llround(*d));
  if (const auto* s = std::get_if<TTexto>(&v)) {
    long long r = 0;
    if (!TryStrToInt(s->str(), r))
      throw EDatabaseError("'" + s->str() + "' no es un valor entero válido");
    return r;
  }
  return 0;
}

// Text is trimmed and must be consumed entirely by strtod: " 3.5 " gives 3.5, while "3.5x" or ""
// throws. Null reads as 0.0.
double TField::AsFloat() const {
  const TValor& v = Value();
  if (const auto* d = std::get_if<double>(&v)) return *d;
  if (const auto* i = std::get_if<long long>(&v)) return static_cast<double>(*i);
  if (const auto* s = std::get_if<TTexto>(&v)) {
    char* fin = nullptr;
    const std::string t = Trim(s->str());
    const double r = std::strtod(t.c_str(), &fin);
    if (t.empty() || *fin != '\0')
      throw EDatabaseError("'" + s->str() + "' no es un valor de punto flotante válido");
    return r;
  }
  return 0.0;
}

// Text is true only for "true", "t" or "y" in any case, or for "1"; any other text is false
// without being parsed. Numbers are true when they round to a non-zero integer, so 0.4 is false,
// and null is false.
bool TField::AsBoolean() const {
  const TValor& v = Value();
  if (const auto* t = std::get_if<TTexto>(&v)) {
    const std::string s = t->str();
    return SameText(s, "true") || SameText(s, "t") || s == "1" || SameText(s, "y");
  }
  return AsLargeInt() != 0;
}

// Only allowed while editing or inserting; the converted value replaces the field's slot in
// edicion_. A null is stored as is for any field type.
void TField::SetValue(const TValor& v) {
  if (ds_->estado_ != TDataSetState::dsEdit && ds_->estado_ != TDataSetState::dsInsert)
    throw EDatabaseError("El dataset no está en modo de edición o inserción");
  TValor valor = v;
  // Keep the stored variant in line with the field type.
  const TFieldType t = DataType();
  if (!std::holds_alternative<std::monostate>(v)) {
    if (EsTipoTexto(t) && !std::holds_alternative<TTexto>(v)) {
      // Numbers assigned to a text field become their text form.
      valor = std::holds_alternative<double>(v) ? FormatoFloat(std::get<double>(v))
                                                : std::to_string(std::get<long long>(v));
    } else if (EsTipoEntero(t) && !std::holds_alternative<long long>(v)) {
      // The raw value is placed in the slot first because AsLargeInt reads the field through
      // ValorActual, which in edit states reads edicion_. If the conversion fails, the slot is
      // left null and the exception is rethrown.
      ds_->edicion_[indice_] = v;
      try {
        valor = AsLargeInt();
      } catch (...) {
        ds_->edicion_[indice_] = kNulo;
        throw;
      }
    } else if ((EsTipoFecha(t) || t == TFieldType::ftFloat) && !std::holds_alternative<double>(v)) {
      ds_->edicion_[indice_] = v;
      try {
        valor = AsFloat();
      } catch (...) {
        ds_->edicion_[indice_] = kNulo;
        throw;
      }
    }
  }
  ds_->edicion_[indice_] = std::move(valor);
}

void TField::SetString(const std::string& v) { SetValue(v); }
void TField::SetInteger(long long v) { SetValue(v); }
void TField::SetFloat(double v) { SetValue(v); }

// ---------------------------------------------------------------- TDataSet

IDataSetObserver::~IDataSetObserver() {
  // Iterates over a copy because RemoveObserver erases this dataset from observados_ during the
  // loop.
  for (TDataSet* ds : std::vector<TDataSet*>(observados_)) ds->RemoveObserver(this);
}

TDataSet::TDataSet(QObject* owner) : QObject(owner) {}

TDataSet::~TDataSet() {
  // The list is moved out and cleared first, so an observer that calls RemoveObserver from
  // DataSetDestroyed finds nothing left to remove.
  const std::vector<IDataSetObserver*> observadores = std::move(observadores_);
  observadores_.clear();
  for (IDataSetObserver* o : observadores) {
    auto& lista = o->observados_;
    lista.erase(std::remove(lista.begin(), lista.end(), this), lista.end());
    o->DataSetDestroyed(this);
  }
}

// The source depends on state: inactive gives null; edit and insert give the edit buffer; a set
// filaEvaluada_ (during filtering or Locate) gives that raw row in filas_; otherwise the current
// visible row.
TValor TDataSet::ValorActual(int campo) const {
  switch (estado_) {
    case TDataSetState::dsInactive: return kNulo;
    case TDataSetState::dsEdit:
    case TDataSetState::dsInsert: return edicion_[campo];
    default: break;
  }
  if (filaEvaluada_ >= 0) return filas_[filaEvaluada_][campo];
  // No current record (also rows appended to a table that had none): read as an empty table.
  if (actual_ < 0 || !HayActual()) return kNulo;
  return filas_[vista_[actual_]][campo];
}

// The order matters: DoOpen defines the fields and may load rows, the browse state must be set
// before the view is built so the filter can read rows, and only then is the cursor placed.
void TDataSet::Open() {
  if (Active()) return;
  filas_.clear();
  DoOpen();
  estado_ = TDataSetState::dsBrowse;
  ReconstruirVista();
  First();
  NotificarCambio();
}

void TDataSet::Close() {
  if (!Active()) return;
  DoClose();
  estado_ = TDataSetState::dsInactive;
  filas_.clear();
  vista_.clear();
  actual_ = -1;
  bof_ = eof_ = true;
  NotificarCambio();
}

// Rebuilds one TField per definition, in the same order, so pointers to earlier TField objects no
// longer point to this dataset's fields.
void TDataSet::DefinirCampos(std::vector<TFieldDef> defs) {
  defs_ = std::move(defs);
  campos_.clear();
  for (size_t i = 0; i < defs_.size(); ++i)
    campos_.push_back(std::make_unique<TField>(this, static_cast<int>(i)));
}

void TDataSet::VaciarFilas() {
  filas_.clear();
  vista_.clear();
  actual_ = -1;
  bof_ = eof_ = true;
}

TField& TDataSet::Fields(int i) { return *campos_.at(i); }

// Matches ignore case, the first definition that matches wins, and -1 means no match.
int TDataSet::CampoIndice(const std::string& nombre) const {
  for (size_t i = 0; i < defs_.size(); ++i)
    if (SameText(defs_[i].nombre, nombre)) return static_cast<int>(i);
  return -1;
}

TField* TDataSet::FindField(const std::string& nombre) {
  const int i = CampoIndice(nombre);
  return i < 0 ? nullptr : campos_[i].get();
}

TField& TDataSet::FieldByName(const std::string& nombre) {
  TField* f = FindField(nombre);
  if (f == nullptr) throw EDatabaseError(Name() + ": No se encontró el campo '" + nombre + "'");
  return *f;
}

// fila is a position in the visible order, not in filas_; both indices are checked with at().
TValor TDataSet::ValorEn(int fila, int campo) const {
  return filas_[vista_.at(fila)].at(campo);
}

// Hands the rows over without copying records and leaves the dataset closed.
std::vector<TRegistro> TDataSet::ExtraerFilas() {
  std::vector<TRegistro> r = std::move(filas_);
  Close();
  return r;
}

// Rows are tested in storage order, with filaEvaluada_ set so that the fields read row i. It is
// reset even when the filter throws, so later reads are not stuck on that row.
void TDataSet::ReconstruirVista() {
  // The filter reads rows through the fields: a pending edit goes in first.
  if (estado_ == TDataSetState::dsEdit || estado_ == TDataSetState::dsInsert) Post();
  vista_.clear();
  vista_.reserve(filas_.size());
  for (size_t i = 0; i < filas_.size(); ++i) {
    bool pasa = true;
    if (filtrado_ && filtro_) {
      filaEvaluada_ = static_cast<int>(i);
      try {
        pasa = filtro_(*this);
      } catch (...) {
        filaEvaluada_ = -1;
        throw;
      }
      filaEvaluada_ = -1;
    }
    if (pasa) vista_.push_back(static_cast<int>(i));
  }
  // Keeps the cursor inside a shorter view; an empty view leaves actual_ at -1.
  if (actual_ >= static_cast<int>(vista_.size())) actual_ = static_cast<int>(vista_.size()) - 1;
}

// Positions outside the view are clamped to its ends, and an empty view means no current row with
// bof and eof both set.
void TDataSet::PonerActual(int fila) {
  if (vista_.empty()) {
    actual_ = -1;
    bof_ = eof_ = true;
  } else {
    actual_ = std::clamp(fila, 0, static_cast<int>(vista_.size()) - 1);
  }
}

// recNo counts from 1, so SetRecNo(1) selects view position 0.
void TDataSet::SetRecNo(int recNo) {
  bof_ = eof_ = false;
  PonerActual(recNo - 1);
}

// Like the other moves, this posts a pending edit first, because moving would otherwise drop the
// row being edited.
void TDataSet::First() {
  if (estado_ == TDataSetState::dsEdit || estado_ == TDataSetState::dsInsert) Post();
  bof_ = true;
  eof_ = vista_.empty();
  PonerActual(0);
}

void TDataSet::Last() {
  if (estado_ == TDataSetState::dsEdit || estado_ == TDataSetState::dsInsert) Post();
  eof_ = true;
  bof_ = vista_.empty();
  PonerActual(static_cast<int>(vista_.size()) - 1);
}

// At the last row, eof is set and the cursor stays put; a loop written as while (!Eof()) { ...;
// Next(); } therefore visits each visible row exactly once.
void TDataSet::Next() {
  if (estado_ == TDataSetState::dsEdit || estado_ == TDataSetState::dsInsert) Post();
  bof_ = false;
  if (actual_ + 1 >= static_cast<int>(vista_.size())) {
    eof_ = true;
    return;
  }
  eof_ = false;
  PonerActual(actual_ + 1);
}

// At the first row, bof is set and the cursor stays put, the mirror of Next.
void TDataSet::Prior() {
  if (estado_ == TDataSetState::dsEdit || estado_ == TDataSetState::dsInsert) Post();
  eof_ = false;
  if (actual_ <= 0) {
    bof_ = true;
    return;
  }
  bof_ = false;
  PonerActual(actual_ - 1);
}

// campos is a ";"-separated list matched one to one with valores. Rows are scanned in view order,
// and the first match becomes current. A null value matches only a null field; text compares via
// AsString, optionally ignoring case; numbers compare via AsFloat within 1e-9, which throws if a
// field holds text that does not parse as a number.
bool TDataSet::Locate(const std::string& campos, const std::vector<TValor>& valores,
                      bool sinMayusculas) {
  if (estado_ == TDataSetState::dsEdit || estado_ == TDataSetState::dsInsert) Post();
  std::vector<int> indices;
  std::vector<std::string> nombres;
  SeparaPorDelimitadores(campos, {";"}, &nombres);
  for (const auto& n : nombres) {
    const int i = CampoIndice(n);
    if (i < 0) throw EDatabaseError(Name() + ": No se encontró el campo '" + n + "'");
    indices.push_back(i);
  }
  if (indices.size() != valores.size()) throw EDatabaseError("Locate: cantidad de valores");
  for (size_t r = 0; r < vista_.size(); ++r) {
    filaEvaluada_ = vista_[r];
    bool igual = true;
    for (size_t k = 0; k < indices.size() && igual; ++k) {
      TField& f = *campos_[indices[k]];
      const TValor& v = valores[k];
      if (std::holds_alternative<std::monostate>(v)) {
        igual = f.IsNull();
      } else if (f.IsNull()) {
        igual = false;
      } else if (const auto* s = std::get_if<TTexto>(&v)) {
        igual = sinMayusculas ? SameText(f.AsString(), s->str()) : f.AsString() == s->vista();
      } else if (const auto* i = std::get_if<long long>(&v)) {
        igual = std::fabs(f.AsFloat() - static_cast<double>(*i)) < 1e-9;
      } else {
        igual = std::fabs(f.AsFloat() - std::get<double>(v)) < 1e-9;
      }
    }
    filaEvaluada_ = -1;
    if (igual) {
      bof_ = eof_ = false;
      PonerActual(static_cast<int>(r));
      return true;
    }
  }
  return false;
}

// An edit is a copy of the current row; original_ keeps the values from before the edit for
// DoPost. With no current row, Edit starts an insert.
void TDataSet::Edit() {
  if (!Active()) throw EDatabaseError(Name() + ": El dataset no está abierto");
  if (estado_ != TDataSetState::dsBrowse) return;
  if (!HayActual()) {  // as on an empty table
    Append();
    return;
  }
  edicion_ = filas_[vista_[actual_]].Valores();
  original_ = edicion_;
  estado_ = TDataSetState::dsEdit;
}

void TDataSet::Append() {
  if (!Active()) throw EDatabaseError(Name() + ": El dataset no está abierto");
  if (estado_ != TDataSetState::dsBrowse) Post();
  // A new row starts with one null per field and no original values.
  edicion_.assign(defs_.size(), TValor{});
  original_.clear();
  estado_ = TDataSetState::dsInsert;
}

// DoPost runs before the stored rows change, and it may alter the values passed to it. If it
// throws, the dataset stays in edit or insert state with the buffer intact. AfterPost runs only
// when something was posted.
void TDataSet::Post() {
  if (estado_ == TDataSetState::dsEdit) {
    DoPost(edicion_, &original_, false);
    const int fila = vista_[actual_];
    filas_[fila] = TRegistro(std::move(edicion_));
    edicion_.clear();
    estado_ = TDataSetState::dsBrowse;
    NotificarRegistro(actual_);
  } else if (estado_ == TDataSetState::dsInsert) {
    DoPost(edicion_, nullptr, true);
    filas_.emplace_back(std::move(edicion_));
    edicion_.clear();
    estado_ = TDataSetState::dsBrowse;
    // A new record stays visible and current even when the filter would hide it.
    vista_.push_back(static_cast<int>(filas_.size()) - 1);
    actual_ = static_cast<int>(vista_.size()) - 1;
    bof_ = eof_ = false;
    NotificarCambio();
  } else {
    return;
  }
  if (AfterPost) AfterPost(*this);
}

void TDataSet::Cancel() {
  if (estado_ == TDataSetState::dsEdit || estado_ == TDataSetState::dsInsert)
    estado_ = TDataSetState::dsBrowse;
  edicion_.clear();
  original_.clear();
}

// Removing the row from filas_ shifts every later storage index, so view entries above it drop by
// one. For example, vista_ {0,2,5} with the cursor on 2 becomes {0,4}. DoDelete gets the values
// first, and if it throws, nothing is removed.
void TDataSet::Delete() {
  if (estado_ == TDataSetState::dsInsert) {
    Cancel();
    return;
  }
  if (estado_ == TDataSetState::dsEdit) Cancel();
  if (!HayActual()) return;  // as on an empty table
  const int fila = vista_[actual_];
  DoDelete(filas_[fila].Valores());
  filas_.erase(filas_.begin() + fila);
  vista_.erase(vista_.begin() + actual_);
  for (int& v : vista_)
    if (v > fila) --v;
  if (actual_ >= static_cast<int>(vista_.size())) actual_ = static_cast<int>(vista_.size()) - 1;
  eof_ = vista_.empty();
  NotificarCambio();
}

void TDataSet::DoPost(std::vector<TValor>&, const std::vector<TValor>*, bool) {}
void TDataSet::DoDelete(const std::vector<TValor>&) {}

// The new filter takes effect at once only while filtering is on and the dataset is open;
// otherwise it waits for SetFiltered or Open.
void TDataSet::SetFilter(std::function<bool(TDataSet&)> filtro, const std::string& texto) {
  filtro_ = std::move(filtro);
  textoFiltro_ = texto;
  if (filtrado_ && Active()) {
    ReconstruirVista();
    First();
    NotificarCambio();
  }
}

void TDataSet::SetFiltered(bool activo) {
  if (activo == filtrado_) return;
  filtrado_ = activo;
  if (Active()) {
    ReconstruirVista();
    First();
    NotificarCambio();
  }
}

// Calls nest; a notification raised while any call is still open is held back.
void TDataSet::DisableControls() { ++deshabilitados_; }

// Extra calls below zero are ignored. Held-back notifications, even record-level ones, are merged
// into a single DataSetChanged when the count returns to zero.
void TDataSet::EnableControls() {
  if (deshabilitados_ > 0) --deshabilitados_;
  if (deshabilitados_ == 0 && cambioPendiente_) {
    cambioPendiente_ = false;
    AvisarObservadores([this](IDataSetObserver* o) { o->DataSetChanged(this); });
  }
}

// Links both ways so either side can undo the link when destroyed; adding an observer twice has no
// effect.
void TDataSet::AddObserver(IDataSetObserver* o) {
  if (std::find(observadores_.begin(), observadores_.end(), o) != observadores_.end()) return;
  observadores_.push_back(o);
  o->observados_.push_back(this);
}

void TDataSet::RemoveObserver(IDataSetObserver* o) {
  observadores_.erase(std::remove(observadores_.begin(), observadores_.end(), o),
                      observadores_.end());
  auto& lista = o->observados_;
  lista.erase(std::remove(lista.begin(), lista.end(), this), lista.end());
}

void TDataSet::AvisarObservadores(const std::function<void(IDataSetObserver*)>& aviso) {
  // An observer may stop observing (or be freed) while another one is told.
  for (auto* o : std::vector<IDataSetObserver*>(observadores_))
    if (std::find(observadores_.begin(), observadores_.end(), o) != observadores_.end()) aviso(o);
}

void TDataSet::NotificarCambio() {
  if (ControlsDisabled()) {
    cambioPendiente_ = true;
    return;
  }
  AvisarObservadores([this](IDataSetObserver* o) { o->DataSetChanged(this); });
}

void TDataSet::NotificarRegistro(int fila) {
  if (ControlsDisabled()) {
    cambioPendiente_ = true;
    return;
  }
  AvisarObservadores([this, fila](IDataSetObserver* o) { o->RecordChanged(this, fila); });
}

// ---------------------------------------------------------------- TMemTable

void TMemTable::AddFieldDef(const TFieldDef& def) { definiciones_.push_back(def); }

void TMemTable::ClearFieldDefs() {
  Close();
  definiciones_.clear();
  DefinirCampos({});
}

// Checks the definitions kept for the next Open, not the fields currently in use.
bool TMemTable::HasFieldDef(const std::string& nombre) const {
  for (const auto& d : definiciones_)
    if (SameText(d.nombre, nombre)) return true;
  return false;
}

void TMemTable::DoOpen() { DefinirCampos(definiciones_); }

void TMemTable::DoClose() {}

void TMemTable::EmptyTable() {
  if (!Active()) return;
  VaciarFilas();
  NotificarCambio();
}

// The row is padded with nulls or cut to the field count. It is shown even if the filter would
// hide it, and the cursor does not move.
void TMemTable::AppendRow(std::vector<TValor> fila) {
  if (!Active()) throw EDatabaseError(Name() + ": El dataset no está abierto");
  fila.resize(defs_.size());
  filas_.emplace_back(std::move(fila));
  vista_.push_back(static_cast<int>(filas_.size()) - 1);
  NotificarCambio();
}

// Every record's size is checked before any is added, so a bad batch adds nothing. Into an empty
// table the vector is taken whole, without moving each record.
void TMemTable::AppendRows(std::vector<TRegistro> filas) {
  if (!Active()) throw EDatabaseError(Name() + ": El dataset no está abierto");
  for (const auto& f : filas)
    if (f.size() != defs_.size()) throw EDatabaseError(Name() + ": registro de otro tamaño");
  const size_t antes = filas_.size();
  if (filas_.empty()) {
    filas_ = std::move(filas);
  } else {
    filas_.reserve(antes + filas.size());
    for (auto& f : filas) filas_.push_back(std::move(f));
  }
  for (size_t i = antes; i < filas_.size(); ++i) vista_.push_back(static_cast<int>(i));
  NotificarCambio();
}

// Reserves room in both the rows and the view before a bulk load.
void TMemTable::ReservarFilas(size_t mas) {
  filas_.reserve(filas_.size() + mas);
  vista_.reserve(vista_.size() + mas);
}


// Sorts the stored rows by the ";"-separated fields, comparing field by field with
// TRegistro::Comparar, and keeps equal rows in their order. Storage indices change, so the view is
// rebuilt and the cursor goes back to the first row.
void TMemTable::SortOn(const std::string& campos) {
  if (State() == TDataSetState::dsEdit || State() == TDataSetState::dsInsert) Post();
  std::vector<std::string> nombres;
  SeparaPorDelimitadores(campos, {";"}, &nombres);
  std::vector<int> indices;
  for (const auto& n : nombres) {
    TField* f = FindField(n);
    if (f == nullptr) throw EDatabaseError(Name() + ": No se encontró el campo '" + n + "'");
    indices.push_back(f->Index());
  }
  auto menor = [&](const TRegistro& a, const TRegistro& b) {
    for (int i : indices) {
      const int c = TRegistro::Comparar(a, b, i);
      if (c != 0) return c < 0;
    }
    return false;
  };
  // Rows loaded in order with a few more appended in order (a listing and its announcements)
  // are two sorted runs: merging them gives what the stable sort would, in one pass.
  const auto corte = std::is_sorted_until(filas_.begin(), filas_.end(), menor);
  if (corte != filas_.end()) {
    if (std::is_sorted(corte, filas_.end(), menor))
      std::inplace_merge(filas_.begin(), corte, filas_.end(), menor);
    else
      std::stable_sort(filas_.begin(), filas_.end(), menor);
  }
  ReconstruirVista();
  First();
  NotificarCambio();
}
