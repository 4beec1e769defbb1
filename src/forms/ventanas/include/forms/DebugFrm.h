#pragma once
// The developers' debug window behind the hidden entries: a warning, then the query browser,
// the dataset viewer of the calling window, the reset of its grid layouts and the debug switch.
// It lives with the windows (not in diag) because it opens them.
#include <QDialog>
#include <QPointer>
#include <QPushButton>

// The modal result of the grid-layout reset: the calling window erases its stored layouts.
constexpr int kResultadoResetGrid = 10;

class TFrmDebug : public QDialog {
  Q_OBJECT
 public:
  explicit TFrmDebug(QWidget* owner = nullptr);
  ~TFrmDebug() override;

  // An object whose data sets are offered too (the owner of the shared connection).
  void SetDataModule(QObject* modulo) { DataModule_ = modulo; }
  void SetInspectedForm(QWidget* ventana) { InspectedForm_ = ventana; }
  QObject* DataModule() const { return DataModule_; }
  QWidget* InspectedForm() const { return InspectedForm_; }

  QPushButton* btnQueryBrowser;
  QPushButton* btnViewDataset;
  QPushButton* BtnResetIniGrid;
  QPushButton* btnToogleDebug;
  QPushButton* btnCancelar;

  void btnQueryBrowserClick();
  void btnViewDatasetClick();
  void BtnResetIniGridClick() { done(kResultadoResetGrid); }
  void btnToogleDebugClick();
  void reject() override;

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  void FormShow();
  QPointer<QObject> DataModule_;
  QPointer<QWidget> InspectedForm_;
  bool avisado_ = false;
};

// Shows the debug window for the calling window and returns its modal result.
int AbrirVentanaDebug(QWidget* llamador);
