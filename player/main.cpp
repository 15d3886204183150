// korvelin FILE: plays a FLIC animation until a key is pressed.
//
// main only chooses where the picture goes and hands over to the player:
// a window when there is a display, else the terminal when standard output
// is one, else nowhere (headless: keys from standard input, no frames kept).
// The choice follows from the machine alone; the program takes no option.

#include <unistd.h>

#include <string>

#include "host/capture.h"
#include "host/terminal.h"
#include "host/window.h"
#include "player/player.h"

namespace {

// The file's own name, for the window's title.
std::string file_name(const char* path) {
    const std::string p = path;
    const auto slash = p.find_last_of('/');
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

}  // namespace

int main(int argc, char** argv) {
    const std::string title = argc >= 2 ? file_name(argv[1]) : std::string("KORVELIN");
    if (auto window = window_host::open(title)) return korvelin_play(argc, argv, *window);
    if (::isatty(STDOUT_FILENO) == 1) {
        terminal_host terminal;
        return korvelin_play(argc, argv, terminal);
    }
    capture_host headless(capture_headless_options());
    return korvelin_play(argc, argv, headless);
}
