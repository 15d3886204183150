// The player: `korvelin FILE` shows a FLI or FLC animation in the unchained
// 320x240 mode with two pages, looping through its ring frame until a key is
// pressed, then goes back to text mode and prints what it played.
//
// player_main is the program's whole control flow and never returns: every
// path ends in dos_exit. korvelin_play wraps it for one run on a host, and
// gives back what the run was handed, as the end of the process would.
#include "player/player.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <string_view>

#include "dos/dos.h"
#include "flic/flic.h"
#include "flic/scan.h"
#include "modex/modex.h"
#include "player/diagnostics.h"
#include "vga/vga.h"

namespace {

// The host of the run, for the player's own lines on standard error.
korvelin_host* player_host = nullptr;

void complain(const std::string& line) {
    if (player_host != nullptr) player_host->write_error(line);
}

// The warning about a damaged file, written once the host has given the
// display and the terminal back, after the report.
std::string pending_warning;

// Says whether the file ends inside a frame record or a chunk; the decoder
// already opened it and plays what it can read either way.
std::string damage_warning(const char* path) {
    const auto cut = flic_scan_file_truncation(path);
    return cut ? player_diagnostic(path, flic_truncation_text(*cut)) : std::string();
}

bool names_an_entry(const char* path) {
    struct stat st {};
    return ::lstat(path, &st) == 0;
}

// --help and --version, when the one argument is one of them and no file of
// that name exists: a file that really has such a name still plays.
enum class info_request { none, usage, version };

info_request info_requested(int argc, char** argv) {
    if (argc != 2) return info_request::none;
    const std::string_view a = argv[1];
    info_request r = info_request::none;
    if (a == "-h" || a == "--help") r = info_request::usage;
    if (a == "-V" || a == "--version") r = info_request::version;
    if (r != info_request::none && names_an_entry(argv[1])) return info_request::none;
    return r;
}

// Why flic_open refused the file the player opened, from what is there: a
// directory opens as a stream but cannot be read, so it is told by what it
// is; a read that failed says so through the stream's errno; else the
// header's own bytes (its length, the word at offset 4, the depth) say why.
std::string open_problem(const char* path, dos_stream* stream) {
    struct stat st {};
    if (::stat(path, &st) == 0 && S_ISDIR(st.st_mode)) return error_text(EISDIR);

    std::uint8_t start[FLIC_HEADER_SIZE];
    dos_seek(stream, 0);
    const std::size_t got = dos_read_block(start, 1, sizeof start, stream);
    const int error = dos_stream_error(stream);
    if (got < sizeof start && error != 0) return error_text(error);

    std::string problem = flic_header_problem({start, got});
    if (problem.empty()) problem = "cannot be read as a FLIC file";
    return problem;
}

// A PC's type-ahead buffer holds 15 keys, so draining it always ends. A host's
// key source need not (a pipe on standard input can be endless), so the drain
// stops after far more codes than any keyboard could have queued.
constexpr int max_drained_codes = 4096;

constexpr std::uint16_t edge_colour = 15;

bool fits_int16(unsigned v) { return v <= 0x7FFF; }

// The white lines on the animation's own last column and last row, when it is
// narrower or shorter than the page: drawn on every pass, since the transfer
// has just painted over them.
//
// Two cases the lines do not handle by themselves are decided here. A width
// or height of 0 shows nothing and would put the edge at -1, outside the
// page: no lines then. The lines end at the page's last row or column;
// modex_line would cut them there anyway, but an animation's size may not fit
// the 16-bit coordinates the call takes, while the page's always does.
void draw_edge_lines() {
    const unsigned width = flic_state.width;
    const unsigned height = flic_state.height;
    if (width == 0 || height == 0) return;

    if (width < modex_state.logical_width && modex_state.logical_height != 0) {
        const unsigned x = width - 1;
        const unsigned last_row = (height < modex_state.logical_height ? height : modex_state.logical_height) - 1;
        if (fits_int16(x) && fits_int16(last_row))
            modex_line(static_cast<std::int16_t>(x), 0, static_cast<std::int16_t>(x),
                       static_cast<std::int16_t>(last_row), edge_colour, modex_state.hidden_page);
    }
    if (height < modex_state.logical_height && modex_state.logical_width != 0) {
        const unsigned y = height - 1;
        const unsigned last_column = (width < modex_state.logical_width ? width : modex_state.logical_width) - 1;
        if (fits_int16(y) && fits_int16(last_column))
            modex_line(0, static_cast<std::int16_t>(y), static_cast<std::int16_t>(last_column),
                       static_cast<std::int16_t>(y), edge_colour, modex_state.hidden_page);
    }
}

[[noreturn]] void player_main(int argc, char** argv) {
    std::uint8_t palette[768];

    dos_printf("KORVELIN.EXE -- Autodesk Flic player, v1.2\n");
    dos_printf("   Written by the KORVELIN developers: FLI and FLC on VGA Mode X\n");
    dos_printf("\n");

    switch (info_requested(argc, argv)) {
        case info_request::usage: dos_printf("%s", std::string(player_usage()).c_str()); dos_exit(0);
        case info_request::version: dos_printf("%s", player_version().c_str()); dos_exit(0);
        case info_request::none: break;
    }

    if (argc != 2) {
        dos_printf("No filename specified.\n");
        complain(player_diagnostic(argc < 2 ? "exactly one file name is expected; none was given"
                                            : "exactly one file name is expected; " + std::to_string(argc - 1) +
                                                  " were given"));
        dos_exit(1);
    }
    const char* const name = argv[1];
    errno = 0;
    // Nothing closes the stream during the run: once the decoder holds it,
    // the end of the run does, in place of the end of the process.
    dos_stream* const stream = dos_open_read(name);
    if (stream == nullptr) {
        const int error = errno;
        dos_printf("Error opening file.\n");
        complain(player_diagnostic(name, error != 0 ? error_text(error) : "cannot be opened"));
        dos_exit(1);
    }
    if (flic_open(nullptr, palette, stream) != 0) {
        dos_printf("Error initializing routines.\n");
        const std::string problem = open_problem(name, stream);
        dos_close(stream);
        complain(player_diagnostic(name, problem));
        dos_exit(1);
    }
    // At most 65535 x 65535: the product always fits 32 bits.
    const std::uint32_t buffer_bytes = std::uint32_t{flic_state.width} * std::uint32_t{flic_state.height};
    flic_state.buffer = static_cast<std::uint8_t*>(dos_alloc(buffer_bytes));
    if (flic_state.buffer == nullptr) {
        dos_printf("Error allocating memory for display buffer.\n");
        complain(player_diagnostic(name, buffer_problem(flic_state.width, flic_state.height)));
        dos_exit(1);
    }
    // What can be shown is shown all the same; the warning waits for the end.
    pending_warning = damage_warning(name);

    // Requests the module may cut down; neither result is needed, since the
    // loop reads the granted logical width and page height afresh.
    const std::uint16_t logical_width = flic_state.width >= 320 ? flic_state.width : 320;
    const std::uint16_t page_height = flic_state.height >= 240 ? flic_state.height : 240;
    modex_set_mode(1, static_cast<std::int16_t>(logical_width));
    modex_set_double_buffer(static_cast<std::int16_t>(page_height));

    // One frame per pass, the key test first, so a key already waiting shows
    // no frame at all. The pass's length is the work, the flip's waits and
    // then the full delay: nothing is shortened and no frame is skipped.
    while (!dos_key_waiting()) {
        flic_next_frame();
        copy_buffer_to_page(flic_state.buffer, modex_state.hidden_page);
        draw_edge_lines();
        if (flic_state.palette_changed != 0) set_palette(palette);
        modex_page_flip(0, 0);
        dos_wait_ms(static_cast<std::uint16_t>(flic_state.delay_ms & 0xFFFFu));
    }

    // Every waiting key, both codes of an extended one included, so none is
    // left for whatever reads the keyboard next.
    for (int drained = 0; drained < max_drained_codes && dos_key_waiting(); ++drained) dos_read_key();
    modex_text_mode();

    dos_printf("Flic statistics:\n    dimensions: %ux%u\n    total frames: %u\n    frame delay: %lu ms.\n",
               static_cast<unsigned>(flic_state.width), static_cast<unsigned>(flic_state.height),
               static_cast<unsigned>(flic_state.frames), static_cast<unsigned long>(flic_state.delay_ms));
    dos_exit(0);
}

// Installs the host for one run and takes everything down again on every
// path out, an exception included.
struct run_scope {
    korvelin_host& host;

    explicit run_scope(korvelin_host& h) : host(h) {
        vga_reset();
        vga_set_clock(host.clock());
        vga_set_frame_sink(&host);
        dos_set_console(&host);
        player_host = &host;
        pending_warning.clear();
        // The state a fresh process starts in.
        flic_state = {};
        modex_state = {};
    }

    ~run_scope() {
        host.finish();
        vga_set_frame_sink(nullptr);
        dos_set_console(nullptr);
        player_host = nullptr;
        // What the end of the process would release: the stream the decoder
        // was given and the display buffer. The palette buffer lived on
        // player_main's stack, so the decoder's record must not keep pointing
        // at any of them.
        dos_close(flic_state.file);
        dos_free_all();
        flic_state.file = nullptr;
        flic_state.buffer = nullptr;
        flic_state.palette = nullptr;
    }

    run_scope(const run_scope&) = delete;
    run_scope& operator=(const run_scope&) = delete;
};

}  // namespace

int korvelin_play(int argc, char** argv, korvelin_host& host) {
    int status = 1;
    {
        run_scope scope(host);
        try {
            player_main(argc, argv);
        } catch (const dos_exit_request& exit) {
            status = exit.status;
        }
    }
    // The host has given the display and the terminal back: a line on
    // standard error now lands on the normal screen, beside the report.
    if (!pending_warning.empty()) host.write_error(pending_warning);
    pending_warning.clear();
    return status;
}
