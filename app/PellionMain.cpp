// SPDX-License-Identifier: MIT
// Program entry: the toolkit creates the application object and runs it.
#include "Pellion.h"

wxIMPLEMENT_APP(PellionApp);
