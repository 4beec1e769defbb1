#pragma once
// The certificate's PDF: laid out by hand, page after page, with the batch's data, its rows and
// the totals.
#include "app/FidentesConstancia.h"

namespace fid::common {
class TArchivoNuevo;
}

namespace fid::app {

// Paints the certificate into `archivo` (open, written through its checked writes); 0, or the
// errno of why the PDF could not be written. Each row is measured, then drawn: 2 x rows steps
// go to `avance` when given.
int EscribirPdfDeConstancia(const TConstancia& c, fid::common::TArchivoNuevo& archivo,
                            const TAvanceConstancia& avance);

}  // namespace fid::app
