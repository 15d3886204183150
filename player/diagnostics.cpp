/*
 * Builds the text of error lines, --help and --version, and prints nothing itself. The header and
 * buffer checks return a bare reason, without program name or newline, which player_diagnostic can
 * wrap into a full line. An empty result from the header check means no objection, so test for it
 * before wrapping. No state is kept between calls.
 */
#include "player/diagnostics.h"

#include <cstdio>
#include <system_error>

#include "flic/flic.h"

#ifndef KORVELIN_VERSION
#error "KORVELIN_VERSION comes from the build: the project's one version number"
#endif

namespace {

std::string printable(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    for (const char c : name) {
        // Where char is signed, bytes from 0x80 up would be negative and count as below 0x20; as
        // unsigned they are copied, which keeps UTF-8 names whole.
        const auto byte = static_cast<unsigned char>(c);
        // Without escaping the backslash, a name spelling out \x0a would look the same as one
        // holding a newline.
        if (byte < 0x20 || byte == 0x7F || c == '\\') {
            // Four characters and the terminating null: a tab becomes \x09.
            char escape[5];
            std::snprintf(escape, sizeof escape, "\\x%02x", byte);
            out += escape;
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace

std::string player_diagnostic(std::string_view name, std::string_view reason) {
    return "korvelin: " + printable(name) + ": " + std::string(reason) + "\n";
}

std::string player_diagnostic(std::string_view reason) { return "korvelin: " + std::string(reason) + "\n"; }

std::string error_text(int error) {
    // The C library's own text, through a call that is safe beside other
    // threads; unlike strerror_r it is the same call with every C library
    // (GNU and XSI strerror_r differ, and the browser build's has the XSI one).
    return std::generic_category().message(error);
}

std::string flic_header_problem(std::span<const std::uint8_t> start) {
    if (start.empty()) return "not a FLI or FLC file (it is empty)";
    // Checked before parsing, because flic_parse_header gets a bare pointer and no length.
    if (start.size() < FLIC_HEADER_SIZE)
        return "not a FLI or FLC file (" + std::to_string(start.size()) + " bytes, shorter than the " +
               std::to_string(FLIC_HEADER_SIZE) + "-byte header)";
    const flic_header h = flic_parse_header(start.data());
    if (h.magic != FLIC_MAGIC_FLI && h.magic != FLIC_MAGIC_FLC) {
        char word[8];
        std::snprintf(word, sizeof word, "0x%04X", static_cast<unsigned>(h.magic));
        return std::string("not a FLI or FLC file (the word at offset 4 is ") + word + ")";
    }
    if (h.depth != 8) return std::to_string(h.depth) + " bits per pixel; only 8 are played";
    return {};
}

std::string buffer_problem(std::uint16_t width, std::uint16_t height) {
    // Widened before multiplying: 16-bit operands promote to int, and 65535 x 65535 = 4294836225
    // overflows a 32-bit one.
    const std::uint64_t bytes = std::uint64_t{width} * height;
    return "needs " + std::to_string(bytes) + " bytes for a " + std::to_string(width) + "x" + std::to_string(height) +
           " picture";
}

std::string_view player_usage() {
    return "Usage: korvelin FILE\n"
           "       korvelin --help | --version\n"
           "\n"
           "Plays the FLI or FLC animation FILE (8 bits per pixel) in a loop, as a VGA\n"
           "in the 320x240 Mode X shows it, until a key is pressed; then prints its\n"
           "dimensions, frame count and frame delay. The picture goes to a window when\n"
           "there is a display, else to the terminal, else nowhere: keys then come from\n"
           "standard input, and its end is a key too.\n"
           "\n"
           "  -h, --help     print this text and exit\n"
           "  -V, --version  print the version and exit\n"
           "\n"
           "Exit status: 0 after playback, 1 when FILE cannot be played.\n";
}

// Literals are joined at compile time, so KORVELIN_VERSION must be a quoted string.
std::string player_version() { return "korvelin " KORVELIN_VERSION "\n"; }
