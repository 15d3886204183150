// korvelin-info: what FLIC files hold, as text or as one JSON document.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "tools/info/info.h"

namespace {

// Exit statuses for scripts: a bad command line (2) is kept apart from a file that could not be
// read (1).
constexpr int status_read = 0;
constexpr int status_not_read = 1;
constexpr int status_usage = 2;

int run(int argc, char** argv) {
    CLI::App app{
        "Says what FLIC files (FLI and FLC) hold: the header, the frame records and their chunks, what each frame "
        "changes, how long one loop plays, and what is damaged or unusual.",
        "korvelin-info"};
    std::vector<std::string> files;
    bool frames = false, as_json = false, no_play = false;
    app.add_flag("--frames", frames, "One line per frame record: offset, size, chunks, palette and pixels changed");
    app.add_flag("--json", as_json, "One JSON document for the whole run (layout: docs/korvelin-info.schema.json)");
    app.add_flag("--no-play", no_play, "Do not time one loop on the emulated player (faster)");
    app.add_option("FILE", files, "The files to inspect")->required();
    app.set_version_flag("--version", "korvelin-info " KORVELIN_VERSION);
    app.footer(
        "Exit status: 0 when every file was read, 1 when any was not (missing, not a FLIC file, or a FLIC "
        "file that is not decoded), 2 for usage errors.\n\nExamples:\n  korvelin-info anim.flc\n  korvelin-info "
        "--frames anim.fli\n  korvelin-info --json *.flc > report.json");
    try {
        app.parse(argc, argv);
    } catch (const CLI::Success& e) {
        // CLI::Success derives from CLI::ParseError, so it has to be caught first, or --help and
        // --version would end as usage errors. exit prints the text they ask for and returns 0.
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        std::fprintf(stderr, "korvelin-info: %s\nTry 'korvelin-info --help' for more information.\n", e.what());
        // CLI11's own codes for parse errors are not passed on; each of them becomes 2.
        return status_usage;
    }

    korvelin_info::options opts;
    opts.play = !no_play;
    int status = status_read;
    std::vector<nlohmann::json> entries;
    for (std::size_t i = 0; i < files.size(); ++i) {
        const korvelin_info::report r = korvelin_info::inspect(files[i], opts);
        // The status goes from 0 to 1 and never back: with a good, a missing and another good
        // file, all three are reported and the run gives 1.
        if (!r.read) status = status_not_read;
        // Standard error gets the reason with --json too, so that standard output stays one
        // parseable document.
        if (!r.error.empty()) std::fprintf(stderr, "korvelin-info: %s: %s\n", files[i].c_str(), r.error.c_str());
        if (as_json) {
            entries.push_back(korvelin_info::json(r, frames));
        } else {
            if (i != 0) std::cout << "\n";
            // Flushed per file, so a finished report is out before the next, perhaps slow,
            // inspection begins.
            std::cout << korvelin_info::text(r, frames) << std::flush;
        }
    }
    // The entries can only be written after the loop, as one array inside the document.
    if (as_json) std::cout << korvelin_info::json_document(entries, KORVELIN_VERSION).dump(2) << "\n";
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const std::exception& e) {
        // Out of memory, or standard output gone: the run cannot go on.
        std::fprintf(stderr, "korvelin-info: %s\n", e.what());
        return status_not_read;
    }
}
