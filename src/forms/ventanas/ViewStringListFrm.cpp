/*
 * A read-only text viewer dialog: the constructor builds a bold, word-wrapped prompt and a save
 * button above an unwrapped, always-scrolled text area, and hides Cancelar by default. Callers
 * fill it with SetPrompt and SetLines, and Lines reads the text back. The save action, reached
 * from the button or the text area's context menu, writes those lines to a .txt file.
 * InstalarVisorDeLineas registers a callback that forwards to MostrarTexto as the program's line
 * viewer.
 */
#include "forms/ViewStringListFrm.h"

#include <QHBoxLayout>
#include <QMenu>
#include <QStyle>
#include <QVBoxLayout>

#include "common/ArchivoNuevo.h"
#include "common/NvoArchivos.h"
#include "common/NvoCarpetas.h"
#include "common/NvoDialogos.h"
#include "common/NvoDialogosQt.h"
#include "common/NvoUtils.h"

TFrmViewStringList::TFrmViewStringList(QWidget* owner) : TFrmOKCancel(owner) {
  lblPrompt_ = new QLabel(pnlMain());
  lblPrompt_->setObjectName("lblPrompt");
  QFont negrita = lblPrompt_->font();
  negrita.setBold(true);
  lblPrompt_->setFont(negrita);
  lblPrompt_->setWordWrap(true);

  actGuardar_ = new QAction(style()->standardIcon(QStyle::SP_DialogSaveButton), "Guardar", this);
  actGuardar_->setObjectName("actGuardar");
  connect(actGuardar_, &QAction::triggered, this, [this] { actGuardarExecute(); });
  btnGuardar_ = new QToolButton(pnlMain());
  btnGuardar_->setObjectName("btnGuardar");
  btnGuardar_->setDefaultAction(actGuardar_);
  btnGuardar_->setAutoRaise(true);
  btnGuardar_->setToolButtonStyle(Qt::ToolButtonIconOnly);

  memStrings_ = new QPlainTextEdit(pnlMain());
  memStrings_->setObjectName("memStrings");
  memStrings_->setReadOnly(true);
  memStrings_->setLineWrapMode(QPlainTextEdit::NoWrap);
  memStrings_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  memStrings_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  memStrings_->setContextMenuPolicy(Qt::CustomContextMenu);
  // The pop-up menu offers the same save action as the button; exec blocks until the menu closes.
  connect(memStrings_, &QWidget::customContextMenuRequested, this, [this](const QPoint& p) {
    QMenu menu(memStrings_);
    menu.addAction(actGuardar_);
    menu.exec(memStrings_->mapToGlobal(p));
  });

  auto* arriba = new QHBoxLayout();
  arriba->addWidget(lblPrompt_, 1);
  arriba->addWidget(btnGuardar_);
  auto* lay = new QVBoxLayout(pnlMain());
  lay->addLayout(arriba);
  lay->addWidget(memStrings_, 1);
  // Cancelar stays hidden unless a caller passes true here afterwards.
  SetShowCancel(false);
}

void TFrmViewStringList::SetShowCancel(bool valor) {
  ShowCancel_ = valor;
  // The button row is right-aligned: with Cancelar gone, Aceptar moves into its place.
  actCancel()->setVisible(valor);
}

void TFrmViewStringList::SetPrompt(const std::string& texto) {
  lblPrompt_->setText(QString::fromStdString(texto));
}

void TFrmViewStringList::SetLines(const TStringList& lineas) {
  QStringList l;
  for (const auto& s : lineas) l << QString::fromStdString(s);
  // An empty list yields empty text, which Lines turns back into an empty list rather than one
  // empty line.
  memStrings_->setPlainText(l.join('\n'));
}

TStringList TFrmViewStringList::Lines() const {
  TStringList r;
  const QString texto = memStrings_->toPlainText();
  if (texto.isEmpty()) return r;
  // Empty pieces are kept, so the text "a\n\nb" gives the three lines "a", "" and "b".
  for (const QString& l : texto.split('\n')) r.push_back(l.toStdString());
  return r;
}

void TFrmViewStringList::actGuardarExecute() {
  std::string archivo;
  if (!Dialogos().ElegirArchivoGuardar("Guardar en archivo..",
                                       CarpetaDeArchivos(TArchivosDe::Estado), "*.txt", archivo))
    return;
  // A name without an extension gets one, so "notas" becomes "notas.txt".
  if (ExtraeExtension(archivo).empty()) archivo += ".txt";
  fid::common::TReemplazo reemplazo;
  // A false result ends the save without writing anything.
  if (!ConfirmarReemplazo(archivo, reemplazo)) return;
  std::string texto;
  // Every line, the last included, ends with '\n'.
  for (const auto& l : Lines()) texto += l + '\n';
  const int e = fid::common::EscribirArchivoNuevo(archivo, texto, reemplazo);
  // A nonzero result is a system error code, and its reason is appended to the message.
  if (e != 0) MensajeError("No se pudo guardar el archivo " + archivo + MotivoDelSistema(e));
}

void InstalarVisorDeLineas() {
  FijarVisorDeLineas([](const std::string& titulo, const std::string& prompt, bool mostrarCancelar,
                        const std::string& texto) {
    return MostrarTexto(titulo, prompt, mostrarCancelar, texto);
  });
}
