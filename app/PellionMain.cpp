// SPDX-License-Identifier: MIT
// Program entry: the standard descriptors are made safe and the options that
// need no display answered before the toolkit creates and runs the
// application object.
#include <errno.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "KIVStandardStreams.h"
#include "Pellion.h"

wxIMPLEMENT_APP_NO_MAIN(PellionApp);

int main(int argc, char** argv) {
    // Before anything is opened: the display connection, the helper's pipe
    // and every file after them must find 0, 1 and 2 taken.
    if (!KIV_OpenClosedStandardStreams()) {
        fprintf(stderr, "Pellion: /dev/null cannot be opened: %s\n", strerror(errno));
        return EXIT_FAILURE;
    }
    Pellion_ReturnLargeBlocksWhenFreed();
    wxDISABLE_DEBUG_SUPPORT();
    int status = EXIT_SUCCESS;
    if (PellionApp::AnswerWithoutToolkit(argc, argv, &status)) return status;
    return wxEntry(argc, argv);
}
