// korvelin-demo [--fli] OUT: writes the demo animation to OUT, as an FLC file
// (40 ms a frame), or with --fli as an FLI file of speed 1.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <system_error>

#include "tools/demo/demo.h"

int main(int argc, char** argv) {
    bool fli = false;
    const char* out = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--fli") == 0 && !fli) {
            fli = true;
        } else if (out == nullptr && argv[i][0] != '-') {
            out = argv[i];
        } else {
            out = nullptr;
            break;
        }
    }
    if (out == nullptr) {
        std::fprintf(stderr,
                     "usage: korvelin-demo [--fli] OUT\n"
                     "Writes the demo animation to OUT: an FLC file, or with --fli an FLI file of speed 1.\n");
        return 2;
    }
    const flicwriter::bytes file = demo_file(fli ? flicwriter::variant::fli : flicwriter::variant::flc);
    if (!flicwriter::save_file(out, file)) {
        std::fprintf(stderr, "korvelin-demo: cannot write %s: %s\n", out,
                     std::generic_category().message(errno).c_str());
        return 1;
    }
    return 0;
}
