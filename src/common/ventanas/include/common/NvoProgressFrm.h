#pragma once
// The shared progress window: one label and bar per nested level, and a "Cancelar" button
// that long operations poll. Not modal: callers keep working between its repaints.
#include <QDialog>
#include <QElapsedTimer>
#include <string>
#include <vector>

class QLabel;
class QProgressBar;
class QPushButton;

class TNvofrmProgress : public QDialog {
  Q_OBJECT
 public:
  explicit TNvofrmProgress(QWidget* parent = nullptr);

  int AgregarNivel(int maximo, const std::string& etiqueta, bool mostrarCancelar,
                   bool siempreEncima, int niveles);
  void AvanzarNivel(int nivel, int cantidad, const std::string* etiqueta = nullptr);
  void PosicionNivel(int nivel, int posicion);
  void MaximoNivel(int nivel, int maximo);
  void EtiquetaNivel(int nivel, const std::string& etiqueta);
  void QuitarNiveles(int nivel);
  void FijarSiempreEncima(bool valor);
  void btnCancelarClick();

  int Niveles() const { return static_cast<int>(Barras.size()); }
  QProgressBar* Barra(int nivel) const { return nivel < Niveles() ? Barras[nivel] : nullptr; }
  QLabel* Etiqueta(int nivel) const { return nivel < Niveles() ? Etiquetas[nivel] : nullptr; }
  // A level's position as the callers moved it, also past the bar's maximum.
  static int Posicion(const QProgressBar* barra);

  QPushButton* btnCancelar;
  std::vector<QProgressBar*> Barras;
  std::vector<QLabel*> Etiquetas;
  int NivelesMaximos = 0;
  int SiguienteNivel = 0;
  bool SiempreEncima = false;
  bool Cancelado = false;

 protected:
  void closeEvent(QCloseEvent* e) override;
  void reject() override;

 private:
  void Procesar();
  QElapsedTimer ultimoTurno_;  // since events were last turned
  static void FijarPosicion(QProgressBar* barra, int posicion);
};

// Makes the shared window the program's progress display (FijarProgresoDelPrograma).
void InstalarProgresoEnVentana();

// The shared window while it is open (tests look at it), else nullptr.
TNvofrmProgress* VentanaDeProgreso();
