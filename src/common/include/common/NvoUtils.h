#pragma once
// Today's includes keep working: identity, paths, threads, the wait cursor and the dialogs.
#include "common/NvoDialogos.h"
#include "common/NvoEspera.h"
#include "common/NvoHilos.h"
#include "common/NvoPrograma.h"
#include "common/NvoRutas.h"
