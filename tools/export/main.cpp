// korvelin-export: FLIC animations to animated GIF or WebP, PNG frames or a
// sprite sheet; one file, or many at once.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tools/export/export.h"

namespace {

// The library's own number checks speak of doubles (a range up to 1.8e308)
// and turn a count too large for 64 bits into the largest one without a word.
CLI::Validator whole_number(const char* letter, std::uint64_t low, std::uint64_t high, const char* name) {
    // The lambda copies the bounds and the pointer letter, because the option runs it during
    // parsing, after this function has returned. The text behind letter has to live that long, as
    // the string literals passed below do. An empty string returned accepts the value; other text
    // is the error message.
    return CLI::Validator(
        [=](std::string& text) -> std::string {
            std::uint64_t value = 0;
            const char* end = text.data() + text.size();
            // from_chars takes no sign, leading blank or base prefix, and reports a number past 64
            // bits as an error instead of clamping it. It stops at the first character that is no
            // digit, so '12x' leaves stop before end and is refused.
            const auto [stop, error] = std::from_chars(text.data(), end, value);
            if (text.empty() || error != std::errc{} || stop != end || value < low || value > high)
                return std::string(letter) + " is a whole number from " + std::to_string(low) + " to " +
                       std::to_string(high) + ", not '" + text + "'";
            return {};
        },
        "", name);
}

constexpr std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
constexpr int largest_scale = 64;

// Replaces only the usage line of the help text, to show both ways of calling the program; the
// rest still comes from CLI::Formatter.
class usage_formatter : public CLI::Formatter {
public:
    std::string make_usage(const CLI::App*, std::string name) const override {
        return "Usage: " + name + " [OPTIONS] INPUT OUTPUT\n       " + name + " [OPTIONS] -o OUTPUT INPUT...\n";
    }
};

// /proc/self/exe names this very program, wherever it was started from.
std::string own_program(const char* argv0) {
    std::vector<char> path(4096);
    const ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size() - 1);
    // readlink writes no terminating zero, so its result is needed as the length. Zero or a
    // failure falls through to argv[0].
    if (n > 0) return std::string(path.data(), static_cast<std::size_t>(n));
    return argv0;
}

// Returns the exit status of the whole run. Once the options are parsed, -o leads into the batch
// branch, which turns them back into arguments for child processes and returns from there;
// everything after that branch handles one INPUT and one OUTPUT in this process.
int export_main(int argc, char** argv) {
    CLI::App app{
        "Converts a FLIC animation (FLI or FLC, 8 bits per pixel) into an animated GIF or WebP, a sequence of "
        "indexed PNG frames, or a sprite sheet; with -o, many at once.",
        "korvelin-export"};
    app.formatter(std::make_shared<usage_formatter>());
    korvelin_export::options opts;
    std::uint64_t frames = 0;
    std::string aspect, batch_output;
    unsigned jobs = 1;
    bool batch_child = false;
    std::vector<std::string> names;
    app.add_flag("--screen", opts.screen,
                 "Record what the monitor shows while the player plays the file (320x240 Mode X, edge lines "
                 "included, the palette as the DAC shows it, the emulated frame times) instead of the "
                 "animation's own frames");
    // The pointer is kept for its count(), which tells whether the option was given; the 0 that
    // frames starts with is not passed on.
    CLI::Option* frames_option = app.add_option("--frames", frames,
                                                "Export K frames, going on through the loop past the last one "
                                                "(default: to the end of the loop)")
                                     ->type_name("K")
                                     ->check(whole_number("K", 1, most, "FRAME_COUNT"));
    app.add_option("--from", opts.from,
                   "Start at frame N, counted from 1 and on through the loop (with --screen: the Nth flip); the "
                   "frames before it are decoded but not written, and PNG numbers still start at 1")
        ->type_name("N")
        ->check(whole_number("N", 1, most, "FRAME"));
    app.add_option("--scale", opts.scale, "Enlarge every pixel N times, nearest neighbour (GIF, WebP and PNG)")
        ->type_name("N")
        ->check(whole_number("N", 1, largest_scale, "SCALE"));
    app.add_option("--aspect", aspect,
                   "4:3: stretch the rows to fill a 4:3 picture, as a 320x200 mode filled a CRT (height = "
                   "width x scale x 3 / 4, rounded); not with --screen, which is 4:3 already")
        ->type_name("4:3")
        ->check(CLI::Validator(
            [](std::string& text) -> std::string {
                return text == "4:3" ? std::string() : "only 4:3 is taken, not '" + text + "'";
            },
            "", "ASPECT"));
    // Index 0 is a usable palette entry, so 0 cannot stand for "not given"; the batch branch below
    // passes on values from 0 up.
    app.add_option("--transparent", opts.transparent,
                   "Palette index that shows nothing: the GIF's transparent colour, a PNG tRNS entry, WebP alpha")
        ->type_name("INDEX")
        ->check(whole_number("INDEX", 0, 255, "INDEX"));
    app.add_option("--sheet", opts.sheet_columns,
                   "Write one PNG, NAME.png, with every exported frame in a grid of COLS columns (indexed when "
                   "every frame has the same palette, RGBA otherwise), and NAME.json beside it: each frame's "
                   "rectangle and duration, as sprite editors export them")
        ->type_name("COLS")
        ->check(whole_number("COLS", 1, 65535, "COLUMNS"));
    app.add_option("--max-pixels", opts.max_pixels,
                   "Refuse pictures of more than N pixels, the file's and the output's (default: 268435456, 2^28)")
        ->type_name("N")
        ->check(whole_number("N", 1, most, "PIXELS"));
    app.add_option("--threads", opts.threads,
                   "Encoder threads (default: one per core, at most 8; with -j, the cores divided by the jobs)")
        ->type_name("N")
        ->check(CLI::Range(1u, 256u));
    CLI::Option* output_option =
        app.add_option("-o,--output", batch_output,
                       "With many inputs: the output of each, where {name} is the input's name without its "
                       "extension and {dir} its folder as given (gifs/{name}.gif, frames/{name}/%04d.png); "
                       "folders are made as needed. Prints a summary at the end")
            ->type_name("OUTPUT");
    app.add_option("-j,--jobs", jobs, "With -o: export N files at a time, each in a process of its own")
        ->type_name("N")
        ->check(CLI::Range(1u, 256u));
    // Set by a batch run for its children: status 3 says "exported with
    // warnings", 4 "the disk is full".
    app.add_flag("--batch-child", batch_child)->group("");
    // One list takes both positionals, because their meaning depends on -o: with it each name is
    // an input, without it there must be exactly two. The checks on names after parsing enforce
    // this.
    app.add_option("INPUT OUTPUT", names,
                   "The FLI or FLC file, and the output: NAME.gif for an animated GIF, NAME.webp for an animated "
                   "WebP, a name with one frame-number field, %d or %0Nd, for one PNG per frame numbered from 1 "
                   "(out/%04d.png; %% stands for a % sign), or NAME.png with --sheet. With -o: the inputs")
        ->type_name("");
    app.set_version_flag("--version", "korvelin-export " KORVELIN_VERSION);
    app.footer(
        "Examples:\n  korvelin-export anim.flc anim.gif\n  korvelin-export --frames 100 anim.fli "
        "frames/%04d.png\n  korvelin-export --screen anim.flc screen.gif\n  korvelin-export --scale 5 --aspect "
        "4:3 anim.flc big.webp\n  korvelin-export --sheet 8 --transparent 0 sprite.flc sheet.png\n  korvelin-export "
        "-j 4 -o gifs/{name}.gif archive/*.flc");

    auto usage_error = [](const std::string& message) {
        std::fprintf(stderr, "korvelin-export: %s\nTry 'korvelin-export --help' for more information.\n",
                     message.c_str());
        return korvelin_export::status_usage;
    };
    try {
        app.parse(argc, argv);
    } catch (const CLI::Success& e) {
        // --help and --version arrive here as exceptions too. Success derives from ParseError, so
        // it has to be caught first, or asking for help would end as a usage error.
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        return usage_error(e.what());
    }
    // Without --frames, opts.frames stays unset, which stands for the default: to the end of the
    // loop.
    if (frames_option->count() > 0) opts.frames = frames;
    opts.aspect_4_3 = aspect == "4:3";
    opts.progress = ::isatty(STDERR_FILENO) == 1;

    if (output_option->count() > 0) {
        if (names.empty()) return usage_error("INPUT is required: with -o, give the files to export");
        korvelin_export::batch b;
        b.program = own_program(argv[0]);
        b.output = batch_output;
        b.inputs = names;
        b.jobs = jobs;
        b.progress = opts.progress;
        b.sheet = opts.sheet_columns > 0;
        // Each child gets this run's options, and its share of the cores.
        auto& a = b.child_args;
        // Makes the child report warnings and a full disk through separate exit statuses, chosen
        // at the end of this function.
        a.push_back("--batch-child");
        if (opts.screen) a.push_back("--screen");
        // Option and value are separate entries, each one argument of the child. From here to
        // --sheet, an option left at its default is skipped, since the child runs the same program
        // and starts from the same defaults.
        if (opts.frames) a.insert(a.end(), {"--frames", std::to_string(*opts.frames)});
        if (opts.from != 1) a.insert(a.end(), {"--from", std::to_string(opts.from)});
        if (opts.scale != 1) a.insert(a.end(), {"--scale", std::to_string(opts.scale)});
        if (opts.aspect_4_3) a.insert(a.end(), {"--aspect", "4:3"});
        if (opts.transparent >= 0) a.insert(a.end(), {"--transparent", std::to_string(opts.transparent)});
        if (opts.sheet_columns > 0) a.insert(a.end(), {"--sheet", std::to_string(opts.sheet_columns)});
        a.insert(a.end(), {"--max-pixels", std::to_string(opts.max_pixels)});
        // hardware_concurrency may return 0 when the number of cores is not known.
        const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
        // A count given with --threads goes to each child unchanged, so -j 4 --threads 8 can mean
        // 32 encoder threads. Otherwise the cores are shared out: 16 cores with -j 4 give 4
        // threads each, while 4 cores with -j 8 divide to 0, which is raised to 1. The option's
        // range starts at 1, so 0 in opts.threads means it was not given.
        const unsigned threads = opts.threads != 0 ? opts.threads : std::max(1u, cores / std::max(1u, jobs));
        a.insert(a.end(), {"--threads", std::to_string(threads)});
        try {
            return korvelin_export::run_batch(b);
        } catch (const korvelin_export::failure& f) {
            if (f.status == korvelin_export::status_usage) return usage_error(f.what());
            std::fprintf(stderr, "korvelin-export: %s\n", f.what());
            return f.status;
        }
    }
    if (names.empty()) return usage_error("INPUT is required");
    if (names.size() == 1) return usage_error("OUTPUT is required");
    if (names.size() > 2)
        return usage_error("more than an INPUT and an OUTPUT (" + names[2] +
                           "); for several inputs, name the output with -o");
    // Reached only without -o. An explicit '-j 1' passes, as it equals the default.
    if (jobs != 1) return usage_error("-j goes with -o and several inputs");
    opts.input = names[0];
    opts.output = names[1];

    try {
        const korvelin_export::outcome result = korvelin_export::run(opts);
        for (const auto& warning : result.warnings) std::fprintf(stderr, "korvelin-export: %s\n", warning.c_str());
        // Warnings change the status only for a batch child, whose parent can tell by it that the
        // export had some; a run without --batch-child prints them and ends with 0.
        return batch_child && !result.warnings.empty() ? korvelin_export::status_child_damaged : 0;
    } catch (const korvelin_export::failure& f) {
        std::fprintf(stderr, "korvelin-export: %s\n", f.what());
        if (f.status == korvelin_export::status_usage)
            std::fprintf(stderr, "Try 'korvelin-export --help' for more information.\n");
        // f.error holds the errno of a failed write, as throw_write_error in output_file.cpp sets
        // it. A used-up quota counts as a full disk. The message has been printed by now in either
        // case; only the status differs.
        if (batch_child && (f.error == ENOSPC || f.error == EDQUOT)) return korvelin_export::status_child_disk_full;
        return f.status;
    }
}

}  // namespace

int main(int argc, char** argv) {
    // What the run does not report itself (memory running out, above all)
    // still ends with a message and a failure status, never with terminate.
    try {
        return export_main(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "korvelin-export: %s\n", e.what());
        return korvelin_export::status_failed;
    }
}
