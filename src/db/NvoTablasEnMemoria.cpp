/*
 * Copies query results into in-memory tables. DefineCampos shapes the table's fields from a query,
 * CopiaRegistro copies the current record field by field, and LlenaTabla loads a whole result set
 * at once. Fields are matched by name, and time fields keep only their time part. Text fields
 * receive text even when the query gives another type.
 */
#include "db/NvoTablasEnMemoria.h"

#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "common/NvoProgreso.h"
#include "common/NvoTexto.h"
#include "db/NvoConsultas.h"

TFieldDef CampoDeTabla(const TFieldDef& columna) {
  TFieldDef nueva;
  nueva.nombre = columna.nombre;
  nueva.tipo = columna.tipo == TFieldType::ftWideString ? TFieldType::ftString : columna.tipo;
  // Wide strings become plain strings, and every string field gets size 255, whatever size the
  // query declared.
  nueva.tamano = nueva.tipo == TFieldType::ftString ? 255 : columna.tamano;
  return nueva;
}

void DefineCampos(TDataSet* qry, TMemTable* tabla, const std::string& excluidos, bool limpiar) {
  tabla->Close();
  if (limpiar) tabla->ClearFieldDefs();
  for (const TFieldDef& d : qry->FieldDefs()) {
    // Only data fields are copied. Fields the table already has, or whose name is in the
    // comma-separated excluidos, are skipped, so a call without limpiar only adds new fields.
    if (d.clase != TFieldKind::fkData) continue;
    if (tabla->HasFieldDef(d.nombre) || EnLista(d.nombre, ",", excluidos, false, false)) continue;
    tabla->AddFieldDef(CampoDeTabla(d));
  }
  tabla->Open();
}

void CopiaRegistro(TDataSet* qry, TDataSet* tabla, const std::string& excluido) {
  for (int i = 0; i < qry->FieldCount(); ++i) {
    TField& origen = qry->Fields(i);
    TField* destino = tabla->FindField(origen.FieldName());
    // A query field with no same-named table field, or one named excluido, is left out.
    if (destino == nullptr || SameText(destino->FieldName(), excluido)) continue;
    const TFieldType t = destino->DataType();
    // Null clears the target; time fields keep only the time of day; text fields other than blobs
    // take the value as a string; anything else is assigned as is.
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

void LlenaTabla(TMemTable* tabla, TZConnection* conexion, const std::string& sql,
                const std::string& textoProgreso, bool mostrarProgreso, bool limpiarDefiniciones,
                bool definirCampos) {
  // Controls stay disabled for the whole load. Both the normal end and the catch re-enable them,
  // and the catch also closes the progress bar before rethrowing.
  tabla->DisableControls();
  std::unique_ptr<TNVOZQuery> q;
  int nivel = -1;
  try {
    q.reset(NuevoQry(conexion, sql, nullptr));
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
    // The query is freed right after, so its records are taken over, not copied. When the
    // table's fields are the query's own, in its order, they move in whole.
    std::vector<TRegistro> filas = q->ExtraerFilas();
    const int campos = tabla->FieldCount();
    // The fast path needs query field k to map to table field k for every table field, e.g. query
    // A,B,C into table A,B,C; a table with an extra field D, or with fields in another order,
    // takes the rebuilding path.
    bool mismoOrden = static_cast<int>(mapa.size()) == campos;
    for (size_t k = 0; k < mapa.size() && mismoOrden; ++k)
      mismoOrden = mapa[k].first == static_cast<int>(k) && mapa[k].second == static_cast<int>(k);
    // Copied before the query is freed, since the conversion below still reads the query's field
    // types.
    const std::vector<TFieldDef> defsQuery = q->FieldDefs();
    q.reset();
    // A value the table's field keeps in another form, or nothing when it stays.
    auto convertido = [&](const TValor& v, size_t k) -> std::optional<TValor> {
      const TFieldType t = tipos[k];
      if (t == TFieldType::ftTime && std::holds_alternative<double>(v))
        return TValor(SoloHora(std::get<double>(v)));
      if (EsTipoTexto(t) && t != TFieldType::ftBlob && !std::holds_alternative<std::monostate>(v) &&
          !std::holds_alternative<TTexto>(v))
        return TValor(TextoDeValor(v, defsQuery[mapa[k].first].tipo));
      return std::nullopt;
    };
    // Only a time column, or a text column fed by a non-text one, ever changes a value.
    std::vector<size_t> revisar;
    // Positions checked on each row of the fast path; all other values stay as they are.
    for (size_t k = 0; k < mapa.size(); ++k)
      if (tipos[k] == TFieldType::ftTime ||
          (EsTipoTexto(tipos[k]) && tipos[k] != TFieldType::ftBlob &&
           !EsTipoTexto(defsQuery[mapa[k].first].tipo)))
        revisar.push_back(k);
    // The bar moves by blocks of rows: a step per row would cost more than the row.
    constexpr int kBloque = 1000;
    int enBloque = 0;
    for (auto& origen : filas) {
      // The size check keeps a short or long row off the fast path even when the fields line up.
      if (mismoOrden && origen.size() == static_cast<size_t>(campos)) {
        for (size_t k : revisar)
          if (auto v = convertido(origen[k], k)) origen.Poner(k, std::move(*v));
      } else {
        // Rebuilds the row in the table's field order; table fields that no query field feeds stay
        // default-constructed.
        std::vector<TValor> registro(campos);
        for (size_t k = 0; k < mapa.size(); ++k) {
          TValor v = origen[mapa[k].first];
          auto c = convertido(v, k);
          registro[mapa[k].second] = c ? std::move(*c) : std::move(v);
        }
        origen = TRegistro(std::move(registro));
      }
      // E.g. 2500 rows advance the bar by 1000, then 1000, then the last 500 after the loop.
      if (mostrarProgreso && ++enBloque == kBloque) {
        AvanzarProgreso(nivel, enBloque);
        enBloque = 0;
      }
    }
    if (mostrarProgreso && enBloque > 0) AvanzarProgreso(nivel, enBloque);
    tabla->AppendRows(std::move(filas));
    if (mostrarProgreso) TerminarProgreso(nivel);
    tabla->First();
  } catch (...) {
    if (mostrarProgreso && nivel >= 0) TerminarProgreso(nivel);
    tabla->EnableControls();
    throw;
  }
  tabla->EnableControls();
}
