/*
 * Puts the windowed interface in place: Qt dialogs, the progress window and a wait cursor that
 * changes only while a QApplication exists.
 */
#include "common/NvoInterfazVentanas.h"

#include <QApplication>

#include "common/NvoDialogosQt.h"
#include "common/NvoEspera.h"
#include "common/NvoProgressFrm.h"

void InstalarInterfazDeVentanas() {
  InstalarDialogosQt();
  InstalarProgresoEnVentana();
  FijarCursorDeEspera([](bool puesto) {
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) return;
    if (puesto)
      QApplication::setOverrideCursor(Qt::WaitCursor);
    else
      QApplication::restoreOverrideCursor();
  });
}
