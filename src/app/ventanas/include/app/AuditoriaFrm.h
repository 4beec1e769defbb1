#pragma once
// "Auditoría del aire…": what the audit found for a station's days, one row per airing or
// report row, the states in colour, exportable as the command line's CSV.
#include <QDialog>
#include <string>
#include <vector>

#include "app/Auditoria.h"

class QPushButton;
class QTableWidget;
class QLabel;

class TFrmAuditoria : public QDialog {
  Q_OBJECT
 public:
  TFrmAuditoria(const std::string& titulo, std::vector<fid::app::TFilaAuditoria> filas,
                const std::string& resumen, QWidget* owner = nullptr);

  QTableWidget* tabla;
  QLabel* lblResumen;
  QPushButton* btnExportar;

  // Asks for a file and writes the rows as the command line's CSV.
  void Exportar();

 private:
  std::vector<fid::app::TFilaAuditoria> filas_;
  std::string titulo_;
};
