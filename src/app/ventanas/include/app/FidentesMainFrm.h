#pragma once
// Main window: owns Config.db and the broadcaster list, hosts the proof window.
#include <QMainWindow>
#include <memory>
#include <string>

class TZConnection;
class TNVOZQuery;
class TfrmFidentes;

class TFrmFidentesMain : public QMainWindow {
  Q_OBJECT
 public:
  // rutaConfig empty: Config.db beside the program.
  explicit TFrmFidentesMain(const std::string& rutaConfig = "");
  ~TFrmFidentesMain() override;

  TfrmFidentes* Fidentes() const { return frmFidentes_; }
  TZConnection* Config() const { return dbConfig_.get(); }

 protected:
  void closeEvent(QCloseEvent* e) override;

 private:
  std::unique_ptr<TZConnection> dbConfig_;
  TNVOZQuery* qryEstaciones_ = nullptr;
  TfrmFidentes* frmFidentes_ = nullptr;
  bool revisado_ = false;  // the update check runs once, at the first accepted close
};
