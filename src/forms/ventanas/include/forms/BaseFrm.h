#pragma once
// Root of the data windows: the window's connection and the wiring of its datasets by Tag,
// grid layouts stored per user and window class, counts of windows per class, Enter in a
// grid as a double click, and the developer keys.
//
// Every class of the family, and every window built on it, declares Q_OBJECT: the class
// name that keys the counters and the stored layouts comes from the meta-object. Enter in a
// grid reaches the grid's doubleClicked signal with an invalid index.
#include <QDialog>
#include <QPointer>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/NvoAsercion.h"
#include "db/NvoDBUtils.h"

class QTableView;

struct TFormCounter {
  std::string FormClass;  // upper case
  int Shown = 0;
  int Created = 0;
};

// A data set offered to the dataset viewer under a name ("frame.dataset" for a frame's).
struct TDataSetListado {
  std::string nombre;
  QPointer<TDataSet> ds;
};
using TListaDataSets = std::vector<TDataSetListado>;

// The access code of the hidden debug window, a program setting ("31ago64" until set).
std::string CodigoDebug();
void PonerCodigoDebug(const std::string& codigo);

class TFrmBase : public QDialog {
  Q_OBJECT
 public:
  explicit TFrmBase(QWidget* owner = nullptr);
  ~TFrmBase() override;

  TZConnection* GetConnection() const { return Connection_; }
  // Sets the window's connection and wires its datasets to it again.
  virtual void SetConnection(TZConnection* conexion);
  // Name of a grid's stored layout: the named parents below the window, then the grid.
  virtual std::string GetViewStorageName(QTableView* vista) const;

  virtual bool UsesGridLayouts() const { return true; }
  virtual bool CanShowDebug() const { return true; }
  virtual bool StoresGridView(QTableView*) const { return true; }

  void RestoreGridLayouts(QWidget* control);
  void StoreGridLayouts(QWidget* control);
  // Erases the stored layouts of the control's grids; the window stores none from then on.
  virtual void ResetGridLayouts(QWidget* control);
  bool LayoutsReset() const { return LayoutsReset_; }

  // Opens the debug window when the class allows it; its grid reset erases this window's
  // stored layouts; OnAfterDebug runs once it has closed.
  void ShowDebug();
  std::function<void(TFrmBase*)> OnAfterDebug;
  // Extra data sets for the dataset viewer, listed before the window's own.
  virtual void AddDebugDatasets(TListaDataSets& /*lista*/) {}
  void ShowFocusedControl();

  // One activity-log row; an empty user or object, or no connection (the shared one), is
  // completed by RegistrarActividad.
  virtual void LogActivity(const std::string& accion, const std::string& usuario, int idObjeto,
                           const std::string& objeto, TZConnection* conexion);

  // Opened query on the connection (the shared one when none); the caller frees it.
  static TNVOZQuery* OpenQuery(const std::string& sql, TZConnection* conexion = nullptr);
  static long long RunSQL(const std::string& sql, TZConnection* conexion = nullptr);

  // Creates a window of the class without owner, shows it modally and returns the result.
  template <class T>
  static int Execute() {
    T ventana;
    return ventana.exec();
  }

  // Shows a new window of the class inside the parent, borderless and filling it; the window
  // shown this way before is closed and freed first.
  template <class T>
  static T* ShowEmbedded(QWidget* parent, QObject* owner = nullptr) {
    CerrarEmbebida();
    T* ventana = new T();
    if (owner != nullptr && owner != parent)
      QObject::connect(owner, &QObject::destroyed, ventana, &QObject::deleteLater);
    Embeber(ventana, parent);
    return ventana;
  }
  static TFrmBase* EmbeddedForm();

  // Closing from the frame ends a modal run with mrCancel.
  void reject() override;

  // The counters of every class seen so far. A window's creation counts once its most
  // derived class is complete: when it is shown, freed, or the counters are read.
  static const std::vector<TFormCounter>& FormCounters();
  static TFormCounter FormCounter(const std::string& clase);
  // Settings group of the window's layouts: CONFVISUAL/<class>.
  std::string GrupoConfVisual() const;

 protected:
  // A query of the window, wired as its Tag says: 0 or 1 takes the window's connection,
  // 0 or 2 is opened (so a Tag 0 query needs its SQL here). Framework windows use Tag 1 and
  // open the query once they have built its SQL.
  TNVOZQuery* NuevoQuery(const std::string& nombre, int tag, const std::string& sql = "");
  // Wires every dataset of the window by the same rules (for datasets made by hand).
  void IncorporarDataSets() {
    BeforeAssignConnections();
    AssignConnections(Connection_, this);
  }
  // Runs just before the window's datasets are wired to its connection.
  virtual void BeforeAssignConnections() {}

  void showEvent(QShowEvent* e) override;
  void hideEvent(QHideEvent* e) override;
  // Enter and Escape press no button here: Enter belongs to the grids.
  void keyPressEvent(QKeyEvent* e) override;
  // Key preview: every key released inside the window passes here first.
  virtual void FormKeyUp(QKeyEvent* e);

 private:
  static void CerrarEmbebida();
  static void Embeber(TFrmBase* ventana, QWidget* parent);
  void Contar();
  static void ContarPendientes();
  static TFormCounter& Entrada(const std::string& clase);

  TZConnection* Connection_ = nullptr;
  bool LayoutsReset_ = false;
  bool contada_ = false;
  bool mostrada_ = false;
  std::string clase_;  // the class counted at creation
};
