#pragma once
// The line viewer: a prompt, the lines in a read-only memo that can be saved to a file,
// Aceptar and an optional Cancelar. MuestraErrores shows its text here.
#include <QLabel>
#include <QPlainTextEdit>
#include <QToolButton>

#include "forms/OkCancelFrm.h"

class TFrmViewStringList : public TFrmOKCancel {
  Q_OBJECT
 public:
  explicit TFrmViewStringList(QWidget* owner = nullptr);

  bool ShowCancel() const { return ShowCancel_; }
  // Without Cancelar, Aceptar takes its place.
  void SetShowCancel(bool valor);
  void SetPrompt(const std::string& texto);
  void SetLines(const TStringList& lineas);
  TStringList Lines() const;

  QLabel* lblPrompt() const { return lblPrompt_; }
  QPlainTextEdit* memStrings() const { return memStrings_; }
  QAction* actGuardar() const { return actGuardar_; }
  QToolButton* btnGuardar() const { return btnGuardar_; }

  // Asks for a text file and saves the lines there.
  void actGuardarExecute();

 private:
  QLabel* lblPrompt_;
  QPlainTextEdit* memStrings_;
  QAction* actGuardar_;
  QToolButton* btnGuardar_;
  bool ShowCancel_ = false;
};

// Shows the lines in a modal viewer of the class and returns its modal result.
template <class T = TFrmViewStringList>
int MostrarLineas(const std::string& titulo, const std::string& prompt, bool mostrarCancelar,
                  const TStringList& lineas) {
  T ventana;
  ventana.SetShowCancel(mostrarCancelar);
  ventana.setWindowTitle(QString::fromStdString(titulo));
  ventana.SetPrompt(prompt);
  ventana.SetLines(lineas);
  return ventana.exec();
}

// The same for a text, split at its line breaks.
template <class T = TFrmViewStringList>
int MostrarTexto(const std::string& titulo, const std::string& prompt, bool mostrarCancelar,
                 const std::string& texto) {
  return MostrarLineas<T>(titulo, prompt, mostrarCancelar, SplitLines(texto));
}

// Makes the program's dialogs show lists of lines in this viewer (called once at start).
void InstalarVisorDeLineas();
