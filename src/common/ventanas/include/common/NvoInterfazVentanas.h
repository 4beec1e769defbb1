#pragma once
// What the windows install at start-up, as the command line installs nothing: Qt's boxes and
// choosers as the dialogs, the shared progress window, the wait cursor.
void InstalarInterfazDeVentanas();
