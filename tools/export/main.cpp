// korvelin-export: FLIC animations to animated GIF or PNG frames.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>

#include "tools/export/export.h"

namespace {

// The library's own number checks speak of doubles (a range up to 1.8e308)
// and turn a count too large for 64 bits into the largest one without a word.
const CLI::Validator frame_count(
    [](std::string& text) -> std::string {
        std::uint64_t value = 0;
        const char* end = text.data() + text.size();
        const auto [stop, error] = std::from_chars(text.data(), end, value);
        if (text.empty() || error != std::errc{} || stop != end || value == 0)
            return "K is a whole number from 1 to " + std::to_string(std::numeric_limits<std::uint64_t>::max()) +
                   ", not '" + text + "'";
        return {};
    },
    "", "FRAME_COUNT");

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{
        "Converts a FLIC animation (FLI or FLC, 8 bits per pixel) into an animated GIF or a sequence of "
        "indexed PNG frames.",
        "korvelin-export"};
    korvelin_export::options opts;
    std::uint64_t frames = 0;
    app.add_flag("--screen", opts.screen,
                 "Record what the monitor shows while the player plays the file (320x240 Mode X, edge lines "
                 "included, the palette as the DAC shows it, the emulated frame times) instead of the "
                 "animation's own frames");
    CLI::Option* frames_option = app.add_option("--frames", frames,
                                                "Export K frames, going on through the loop past the last one "
                                                "(default: one loop, frames 1 to N)")
                                     ->type_name("K")
                                     ->check(frame_count);
    app.add_option("--threads", opts.threads, "Encoder threads (default: one per core, at most 8)")
        ->type_name("N")
        ->check(CLI::Range(1u, 256u));
    app.add_option("INPUT", opts.input, "The FLI or FLC file")->required();
    app.add_option("OUTPUT", opts.output,
                   "NAME.gif for an animated GIF, or a name with one frame-number field, %d or %0Nd, for "
                   "one PNG per frame numbered from 1 (out/%04d.png); %% stands for a % sign")
        ->required();
    app.set_version_flag("--version", "korvelin-export " KORVELIN_VERSION);
    app.footer(
        "Examples:\n  korvelin-export anim.flc anim.gif\n  korvelin-export --frames 100 anim.fli "
        "frames/%04d.png\n  korvelin-export --screen anim.flc screen.gif");

    try {
        app.parse(argc, argv);
    } catch (const CLI::Success& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        std::fprintf(stderr, "korvelin-export: %s\nTry 'korvelin-export --help' for more information.\n", e.what());
        return korvelin_export::status_usage;
    }
    if (frames_option->count() > 0) opts.frames = frames;
    opts.progress = ::isatty(STDERR_FILENO) == 1;

    try {
        korvelin_export::run(opts);
    } catch (const korvelin_export::failure& f) {
        std::fprintf(stderr, "korvelin-export: %s\n", f.what());
        if (f.status == korvelin_export::status_usage)
            std::fprintf(stderr, "Try 'korvelin-export --help' for more information.\n");
        return f.status;
    }
    return 0;
}
