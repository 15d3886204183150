// The player, as a library entry: `korvelin FILE` plays the animation on the
// given host until a key is pressed, then prints its report. main() only
// chooses the host; the end-to-end tests and `korvelin-export --screen` call
// the same entry with the capture host.
#pragma once

#include "host/host.h"

// Runs the player with the host installed and returns the exit status the
// program ends with (0 after playback, 1 after a start-up failure).
int korvelin_play(int argc, char** argv, korvelin_host& host);
