// A host is the real machine a player run is shown on: it gives the emulated
// VGA its clock and takes its frames, and it stands behind the console
// services (keys, standard output). The player entry (player/player.h)
// installs one for the length of a run.
#pragma once

#include <cstdio>
#include <string_view>

#include "dos/dos.h"
#include "vga/vga.h"

struct korvelin_host : dos_console, vga_frame_sink {
    // The clock the adapter runs on during the run.
    virtual vga_clock_kind clock() const = 0;
    // The run is over, on whatever path: give the display and terminal back.
    virtual void finish() {}
    // One line of the player's own on standard error ("korvelin: ..."), a
    // diagnostic the emulated program never printed: its standard output
    // stays what the program wrote. The line ends in a newline.
    virtual void write_error(std::string_view line) {
        std::fwrite(line.data(), 1, line.size(), stderr);
        std::fflush(stderr);
    }
};
