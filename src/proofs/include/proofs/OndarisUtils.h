#pragma once
// The cutter's pieces under one name, for the code that includes them all: the recordings,
// the external tool, the cutting session and the cut. New code includes the piece it uses.
#include "proofs/CortaFidente.h"
#include "proofs/Grabaciones.h"
#include "proofs/HerramientaDeCorte.h"
#include "proofs/SesionDeCortes.h"
