// The player run end to end on the capture host: start-up failures, the
// playback loop as the monitor shows it, the edge lines, the colours, the
// report and the pacing.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "dos/dos.h"
#include "flic/flic.h"
#include "flic/scan.h"
#include "tests/player/fixtures.h"
#include "tests/support/case_name.h"
#include "tests/support/corpus.h"

using namespace player_test;
namespace fw = flicwriter;

namespace {

// Checks the three-line banner and returns what follows it.
std::string after_banner(const std::string& output) {
    EXPECT_EQ(output.substr(0, banner_first_line.size()), banner_first_line) << "banner's first line";
    const std::size_t credit_end = output.find('\n', banner_first_line.size());
    // Without a second newline the offsets below mean nothing. The empty result also makes the
    // caller's own comparison fail.
    if (credit_end == std::string::npos) {
        ADD_FAILURE() << "no credit line after the banner's first line:\n" << output;
        return {};
    }
    const std::string credit = output.substr(banner_first_line.size(), credit_end - banner_first_line.size());
    EXPECT_EQ(credit.substr(0, 3), "   ") << "credit line must start with three spaces: '" << credit << "'";
    EXPECT_GT(credit.size(), 3u) << "credit line names no one";
    EXPECT_EQ(output.substr(credit_end + 1, 1), "\n") << "no empty line after the credit";
    // The 2 steps over the newline that ends the credit and the one that is the empty line.
    return output.substr(credit_end + 2);
}

// Playback goes round in a loop, so a run needs something to end it. Here that is a key the host
// presents once this many flips have been shown.
capture_options key_after(long flips) {
    capture_options o;
    o.key_after_flips = flips;
    return o;
}

// The speed is in the file's own unit: an FLC counts milliseconds, an FLI counts 1/70 s, so the
// default 5 is reported as 5 ms or as 71 ms. The ring frame is the extra frame after the last one
// that turns the last picture back into the first.
fw::animation_options anim(std::uint16_t w, std::uint16_t h, fw::variant kind = fw::variant::flc,
                           std::uint32_t speed = 5, bool ring = true) {
    fw::animation_options o;
    o.width = w;
    o.height = h;
    o.kind = kind;
    o.speed = speed;
    o.ring_frame = ring;
    return o;
}

}  // namespace

// --- Start-up failures --------------------------------------------------------

// Where the argument "@" points.
enum class fixture_kind {
    none,             // nothing is written
    file,             // `file`, as given (empty too)
    directory,        // a folder
    unreadable_file,  // `file`, with no permission to read it
};

struct startup_failure_case {
    const char* name;
    std::vector<std::string> args;  // "@" stands for the fixture's path
    fixture_kind fixture;
    fw::bytes file;
    // In bytes, set around the run only. Cases that do not concern memory use no_limit.
    std::uint64_t heap_limit;
    const char* message;  // the program's line on standard output, unchanged
    // The player's line on standard error after "korvelin: " and, when an
    // argument names a file, the name as given and ": ".
    const char* reason;
    // Becomes the last part of the temporary file's name, so a case can put unusual bytes into the
    // path the player prints.
    const char* file_name = "anim.flc";
};

void PrintTo(const startup_failure_case& c, std::ostream* os) { *os << c.name; }

class StartupFailure : public ::testing::TestWithParam<startup_failure_case> {};

// A folder in the test's temporary folder, removed again at the end.
class temp_directory {
public:
    temp_directory() {
        // The process id keeps test processes that run side by side from sharing, and removing,
        // one another's folder.
        path_ = (std::filesystem::path(::testing::TempDir()) / ("korvelin-dir-" + std::to_string(::getpid()) + ".flc"))
                    .string();
        std::filesystem::create_directory(path_);
    }
    ~temp_directory() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    temp_directory(const temp_directory&) = delete;
    temp_directory& operator=(const temp_directory&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// The name as the player writes it on standard error: control bytes and
// backslashes escaped.
std::string escaped(const std::string& name) {
    std::string out;
    for (const char c : name) {
        // Plain char may be signed, and a byte of 0x80 or more would then be negative, count as
        // below 0x20 and give a wrong digit index. As unsigned it passes through unescaped, so
        // UTF-8 names stay readable.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F || c == '\\') {
            static const char digits[] = "0123456789abcdef";
            out += "\\x";
            // High half first: the byte 0x1B is written as a backslash, x, 1, b.
            out += digits[byte >> 4];
            out += digits[byte & 15];
        } else {
            out += c;
        }
    }
    return out;
}

TEST_P(StartupFailure, PrintsOneMessageAfterTheBannerAndLeavesTheScreenAlone) {
    const auto& c = GetParam();
    // The permission check cannot fail for root, so the case would open the file and test nothing.
    if (c.fixture == fixture_kind::unreadable_file && ::geteuid() == 0)
        GTEST_SKIP() << "root reads a file without read permission";
    // Held outside the switch so that the file or folder still exists when the player runs, and is
    // removed at the end of the test whichever branch made it.
    std::unique_ptr<temp_file> file;
    std::unique_ptr<temp_directory> directory;
    std::string fixture_path;
    switch (c.fixture) {
        case fixture_kind::none: break;
        case fixture_kind::file:
        case fixture_kind::unreadable_file:
            file = std::make_unique<temp_file>(c.file, c.file_name);
            fixture_path = file->path();
            if (c.fixture == fixture_kind::unreadable_file)
                std::filesystem::permissions(fixture_path, std::filesystem::perms::none);
            break;
        case fixture_kind::directory:
            directory = std::make_unique<temp_directory>();
            fixture_path = directory->path();
            break;
    }
    std::vector<std::string> args = c.args;
    // Every "@" is replaced, so TwoArguments passes the same existing file twice and is refused
    // for the count alone.
    for (auto& a : args)
        if (a == "@") a = fixture_path;

    // The limit is shared by the whole process, so it is lifted again straight after the run and
    // before the first check. The key after one flip ends the run if the player starts playback
    // where it should have failed.
    dos_set_heap_limit(c.heap_limit);
    const run_result r = play(args, key_after(1));
    dos_set_heap_limit(dos_heap_unlimited);

    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(after_banner(r.output), c.message);
    // The file name is part of the line only when there is exactly one argument; with none or
    // several, the message is about the count and names no file.
    const std::string named = args.size() == 1 ? escaped(args[0]) + ": " : "";
    EXPECT_EQ(r.errors, "korvelin: " + named + c.reason + "\n");
    // The text after << is evaluated only when the expectation fails, so front() is not called on
    // the empty list of a passing run.
    EXPECT_TRUE(r.video_modes.empty()) << "a start-up failure set BIOS mode " << int(r.video_modes.front());
    EXPECT_TRUE(r.frames.empty());
}

// Apart from the two words under test the file is well formed, with one black frame, so a refusal
// can come only from the magic or the depth.
fw::bytes header_only(std::uint16_t magic, std::uint16_t depth) {
    fw::flic_file f;
    f.header.magic = magic;
    f.header.depth = depth;
    f.header.width = 320;
    f.header.height = 200;
    f.header.frames = 1;
    f.add_frame({fw::make_chunk(FLIC_BLACK, {})});
    return f.build();
}

// A black chunk carries no pixel data, so the file stays tiny whatever size the header claims. The
// defaults need 1000 x 1000 = 1,000,000 bytes.
fw::bytes huge_header(std::uint16_t width = 1000, std::uint16_t height = 1000) {
    fw::flic_file f;
    f.header.width = width;
    f.header.height = height;
    f.header.frames = 1;
    f.add_frame({fw::make_chunk(FLIC_BLACK, {})});
    return f.build();
}

// Works on its own copy. With 127 it leaves a header with a valid magic that is one byte too
// short.
fw::bytes first_bytes(fw::bytes b, std::size_t n) {
    b.resize(n);
    return b;
}

// A text file given a FLIC's name: a README, long enough for a header.
fw::bytes readme() {
    // Offsets 4 and 5 hold the letters R (0x52) and V (0x56), which read as a little-endian word
    // give the 0x5652 of the expected message. The loop goes past 128 bytes so that the length
    // check does not refuse the file first.
    std::string text = "# KORVELIN\n\nKORVELIN plays FLIC animations (FLI and FLC, 8 bits per pixel).\n";
    while (text.size() < 300) text += "More words about it.\n";
    return fw::bytes(text.begin(), text.end());
}

constexpr std::uint64_t no_limit = dos_heap_unlimited;
constexpr fixture_kind nothing = fixture_kind::none;
constexpr fixture_kind written = fixture_kind::file;
// These lines on standard output tell only the stage that failed; the detail is in `reason`. A
// folder, for example, opens without error and fails at the second stage.
const char* const not_opened = "Error opening file.\n";
const char* const not_a_flic = "Error initializing routines.\n";
const char* const no_memory = "Error allocating memory for display buffer.\n";

// Limits are tried one step past the edge: 127 bytes against a header of 128, and 999,999 bytes of
// heap for a picture of 1,000,000. The largest picture needs 65535 x 65535 = 4,294,836,225 bytes,
// which still fits 32 unsigned bits, against a heap of 1,073,741,824. In the last name, each hex
// escape is followed by a character that is not a hex digit, which would otherwise be taken into
// the escape.
INSTANTIATE_TEST_SUITE_P(
    Player, StartupFailure,
    ::testing::Values(startup_failure_case{"NoArgument",
                                           {},
                                           nothing,
                                           {},
                                           no_limit,
                                           "No filename specified.\n",
                                           "exactly one file name is expected; none was given"},
                      startup_failure_case{"TwoArguments",
                                           {"@", "@"},
                                           written,
                                           header_only(0xAF12, 8),
                                           no_limit,
                                           "No filename specified.\n",
                                           "exactly one file name is expected; 2 were given"},
                      startup_failure_case{"ThreeArguments",
                                           {"a.flc", "b.flc", "c.flc"},
                                           nothing,
                                           {},
                                           no_limit,
                                           "No filename specified.\n",
                                           "exactly one file name is expected; 3 were given"},
                      startup_failure_case{"MissingFile",
                                           {"/nonexistent/korvelin/anim.flc"},
                                           nothing,
                                           {},
                                           no_limit,
                                           not_opened,
                                           "No such file or directory"},
                      startup_failure_case{"UnreadableFile",
                                           {"@"},
                                           fixture_kind::unreadable_file,
                                           header_only(0xAF12, 8),
                                           no_limit,
                                           not_opened,
                                           "Permission denied"},
                      startup_failure_case{
                          "Directory", {"@"}, fixture_kind::directory, {}, no_limit, not_a_flic, "Is a directory"},
                      startup_failure_case{
                          "EmptyFile", {"@"}, written, {}, no_limit, not_a_flic, "not a FLI or FLC file (it is empty)"},
                      startup_failure_case{"ShortFile",
                                           {"@"},
                                           written,
                                           fw::bytes(100, 0x11),
                                           no_limit,
                                           not_a_flic,
                                           "not a FLI or FLC file (100 bytes, shorter than the 128-byte header)"},
                      startup_failure_case{"FlcHeaderCutShort",
                                           {"@"},
                                           written,
                                           first_bytes(header_only(0xAF12, 8), 127),
                                           no_limit,
                                           not_a_flic,
                                           "not a FLI or FLC file (127 bytes, shorter than the 128-byte header)"},
                      startup_failure_case{"NotAFlic",
                                           {"@"},
                                           written,
                                           header_only(0x1234, 8),
                                           no_limit,
                                           not_a_flic,
                                           "not a FLI or FLC file (the word at offset 4 is 0x1234)"},
                      startup_failure_case{"ReadmeRenamed",
                                           {"@"},
                                           written,
                                           readme(),
                                           no_limit,
                                           not_a_flic,
                                           "not a FLI or FLC file (the word at offset 4 is 0x5652)",
                                           "notes.flc"},
                      startup_failure_case{"Depth16",
                                           {"@"},
                                           written,
                                           header_only(0xAF12, 16),
                                           no_limit,
                                           not_a_flic,
                                           "16 bits per pixel; only 8 are played"},
                      startup_failure_case{"FliDepth24",
                                           {"@"},
                                           written,
                                           header_only(0xAF11, 24),
                                           no_limit,
                                           not_a_flic,
                                           "24 bits per pixel; only 8 are played"},
                      startup_failure_case{"NoMemoryForTheBuffer",
                                           {"@"},
                                           written,
                                           huge_header(),
                                           999'999,
                                           no_memory,
                                           "needs 1000000 bytes for a 1000x1000 picture"},
                      startup_failure_case{"NoMemoryForTheLargestPicture",
                                           {"@"},
                                           written,
                                           huge_header(65535, 65535),
                                           1u << 30,
                                           no_memory,
                                           "needs 4294836225 bytes for a 65535x65535 picture"},
                      startup_failure_case{"ControlBytesInTheNameAreEscaped",
                                           {"@"},
                                           written,
                                           fw::bytes(10, 0),
                                           no_limit,
                                           not_a_flic,
                                           "not a FLI or FLC file (10 bytes, shorter than the 128-byte header)",
                                           "a\x1b]2;x\x07\\b.flc"}),
    test_support::case_name());

// --- --help and --version ------------------------------------------------------

struct info_option_case {
    const char* name;
    const char* option;
    bool usage;  // else the version
};

void PrintTo(const info_option_case& c, std::ostream* os) { *os << c.name; }

class InfoOption : public ::testing::TestWithParam<info_option_case> {};

TEST_P(InfoOption, PrintsTheBannerThenItsTextAndSucceeds) {
    const auto& c = GetParam();
    // The option is the only argument. The key is there to end the run if the option were taken
    // for a file and played.
    const run_result r = play({c.option}, key_after(1));
    EXPECT_EQ(r.status, 0);
    const std::string text = after_banner(r.output);
    if (c.usage) {
        // 21 is the length of the expected line with its newline; the rest of the usage text is
        // checked only for the parts that matter.
        EXPECT_EQ(text.substr(0, 21), "Usage: korvelin FILE\n") << text;
        EXPECT_NE(text.find("--version"), std::string::npos) << text;
        EXPECT_NE(text.find("Exit status: 0 after playback, 1 when FILE cannot be played.\n"), std::string::npos)
            << text;
    } else {
        // The text begins as a std::string so that + joins strings and does not work on character
        // pointers.
        EXPECT_EQ(text, std::string("korvelin ") + KORVELIN_VERSION + "\n");
    }
    EXPECT_EQ(r.errors, "");
    EXPECT_TRUE(r.video_modes.empty()) << "the display was touched";
}

INSTANTIATE_TEST_SUITE_P(Player, InfoOption,
                         ::testing::Values(info_option_case{"LongHelp", "--help", true},
                                           info_option_case{"ShortHelp", "-h", true},
                                           info_option_case{"LongVersion", "--version", false},
                                           info_option_case{"ShortVersion", "-V", false}),
                         test_support::case_name());

// The working directory moved into a folder of the test's own, and back.
class scoped_directory {
public:
    // The old directory is read in the initializer list, before the body moves away from it.
    scoped_directory()
        : saved_(std::filesystem::current_path()),
          path_(std::filesystem::path(::testing::TempDir()) / ("korvelin-cwd-" + std::to_string(::getpid()))) {
        std::filesystem::create_directory(path_);
        std::filesystem::current_path(path_);
    }
    ~scoped_directory() {
        std::error_code ignored;
        // The process steps out of the folder before the folder is deleted. Both calls take an
        // error code so that the destructor does not throw.
        std::filesystem::current_path(saved_, ignored);
        std::filesystem::remove_all(path_, ignored);
    }
    scoped_directory(const scoped_directory&) = delete;
    scoped_directory& operator=(const scoped_directory&) = delete;

private:
    std::filesystem::path saved_, path_;
};

TEST(Player, FileNamedLikeAnOptionIsPlayed) {
    // The names have to reach the player exactly as an option would be typed, with no folder in
    // front, so the files must lie in the working directory.
    scoped_directory here;
    for (const char* name : {"--help", "-V"}) {
        {
            // The inner scope closes the stream, so the whole file is on disk before the player
            // opens it.
            std::ofstream out(name, std::ios::binary);
            const fw::bytes b = test_animation(anim(320, 200), 2);
            out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
        }
        const run_result r = play({name}, key_after(2));
        EXPECT_EQ(r.status, 0) << name;
        // The report can only come from playback; had the name been taken as an option, the usage
        // or version text would stand here.
        EXPECT_EQ(after_banner(r.output), report(320, 200, 2, 5)) << name;
        EXPECT_EQ(r.frames.size(), 2u) << name;
    }
}

// --- Headless, with standard input at its end -----------------------------------

TEST(Player, EndOfStandardInputEndsPlaybackAtOnce) {
    temp_file file(test_animation(anim(320, 200), 3));
    stdin_pipe in;
    // Two keys come from this input, the q and then its end. Both are there before the first
    // frame, so the loop shows nothing, and both must be drained before the program ends.
    in.send("q");
    in.close_writer();
    capture_options o;
    // No key_after_flips is set, so standard input alone has to end the run.
    o.keys_from_stdin = true;
    const run_result r = play({file.path()}, o);

    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(after_banner(r.output), report(320, 200, 3, 5));
    EXPECT_EQ(r.errors, "");
    EXPECT_TRUE(r.frames.empty()) << "a frame was shown although the input had ended";
    EXPECT_FALSE(r.key_left) << "the end of input was left waiting, or came twice";
}

// --- Damaged files ---------------------------------------------------------------

// Where a file of five frames and a ring frame is cut.
enum class cut_at {
    nowhere,
    inside_frame_3,
    inside_ring_frame,
    two_bytes_short,
    one_byte_short,  // the pad byte of an odd last chunk, left out by real encoders
};

struct damage_case {
    const char* name;
    fw::variant kind;
    cut_at cut;
    const char* warning;  // after "korvelin: NAME: "; null: none
};

void PrintTo(const damage_case& c, std::ostream* os) { *os << c.name; }

class DamagedFile : public ::testing::TestWithParam<damage_case> {};

fw::bytes cut_file(fw::bytes b, cut_at cut) {
    // The scan lists the file's frames with offset and size, so a cut can be placed inside a
    // chosen frame without knowing how long the encoder made it.
    const flic_scan_result whole = flic_scan(b);
    EXPECT_EQ(whole.records.size(), 6u) << "the fixture is not five frames and a ring frame";
    // The indices 2 and 5 below need all six records. EXPECT does not leave the function, so the
    // uncut file is returned.
    if (whole.records.size() != 6) return b;
    // A record at offset 1000 of 400 bytes is cut at 1200: its start is there and its end is not.
    // The offset is widened first so that the sum is formed in size_t.
    const auto middle = [](const flic_scan_record& r) { return std::size_t{r.offset} + r.size / 2; };
    switch (cut) {
        case cut_at::nowhere: break;
        // Records count from 0, so index 2 is frame 3 and index 5 is the ring frame after frame 5.
        case cut_at::inside_frame_3: b.resize(middle(whole.records[2])); break;
        case cut_at::inside_ring_frame: b.resize(middle(whole.records[5])); break;
        case cut_at::two_bytes_short: b.resize(b.size() - 2); break;
        case cut_at::one_byte_short: b.resize(b.size() - 1); break;
    }
    return b;
}

TEST_P(DamagedFile, WarnsOnceAndStillPlaysAndReports) {
    const auto& c = GetParam();
    temp_file file(cut_file(test_animation(anim(320, 200, c.kind), 5), c.cut));
    // Twice round the loop, so the cut frame is passed more than once.
    const run_result r = play({file.path()}, key_after(12));

    EXPECT_EQ(r.status, 0);
    // The frame count comes from the header, so a cut file still reports all five. The speed of 5
    // is 71 ms in an FLI and 5 ms in an FLC.
    EXPECT_EQ(after_banner(r.output), report(320, 200, 5, c.kind == fw::variant::fli ? 71 : 5));
    // The whole error text is compared, so a warning repeated on the second pass of the loop fails
    // the test as surely as a missing one.
    EXPECT_EQ(r.errors, c.warning != nullptr ? "korvelin: " + file.path() + ": " + c.warning + "\n" : "");
    // The damage must not end playback; only the key after flip 12 may.
    EXPECT_GE(r.frames.size(), 12u) << "playback stopped early";
    if (!r.frames.empty()) {
        EXPECT_EQ(shown_image(r.frames[0].frame, 320, 200, 5), 1) << "frame 1 not shown";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Player, DamagedFile,
    ::testing::Values(
        damage_case{"Whole", fw::variant::flc, cut_at::nowhere, nullptr},
        damage_case{"FlcCutInsideFrame3", fw::variant::flc, cut_at::inside_frame_3, "file ends inside frame 3 of 5"},
        damage_case{"FliCutInsideFrame3", fw::variant::fli, cut_at::inside_frame_3, "file ends inside frame 3 of 5"},
        damage_case{"CutInsideTheRingFrame", fw::variant::flc, cut_at::inside_ring_frame,
                    "file ends inside the ring frame (after frame 5)"},
        damage_case{"TwoBytesShort", fw::variant::flc, cut_at::two_bytes_short,
                    "file ends inside the ring frame (after frame 5)"},
        damage_case{"OnePadByteShortIsSilent", fw::variant::flc, cut_at::one_byte_short, nullptr}),
    test_support::case_name());

// Real encoders leave the pad byte of an odd last chunk unwritten, and two
// corpus files end so: no real file of the corpus gets a warning.
TEST(Player, CorpusFilesPlayWithoutAWarning) {
    const std::filesystem::path dir = std::filesystem::path(KORVELIN_CORPUS_DIR) / "files";
    if (!std::filesystem::is_directory(dir)) KORVELIN_SKIP_WITHOUT_CORPUS("no corpus at " << dir);
    // Counts the files so that an empty folder does not pass with nothing played.
    int played = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        if (!entry.is_regular_file()) continue;
        // Adds the file's path to each failure below, since the checks themselves do not say which
        // file they are about.
        SCOPED_TRACE(entry.path().string());
        const run_result r = play({entry.path().string()}, key_after(2));
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.errors, "");
        ++played;
    }
    EXPECT_GT(played, 0) << "the corpus holds no file";
}

// Records when the display is given back and when a diagnostic is written.
class finish_order_host : public capture_host {
public:
    using capture_host::capture_host;
    // Both kinds of event go into one list, which is what makes their order visible. Each override
    // passes its call on to the base, so the run behaves as on a plain capture host.
    std::vector<std::string> events;
    void finish() override {
        events.emplace_back("finish");
        capture_host::finish();
    }
    void write_error(std::string_view line) override {
        events.emplace_back(line);
        capture_host::write_error(line);
    }
};

TEST(Player, DamageWarningComesAfterTheDisplayIsGivenBack) {
    temp_file file(cut_file(test_animation(anim(320, 200), 5), cut_at::inside_frame_3));
    // The argument vector needs writable characters, so the texts are strings of their own that
    // live as long as the call.
    std::string path = file.path();
    std::string program = "korvelin";
    char* argv[] = {program.data(), path.data(), nullptr};
    // The player is called directly because play() makes its own capture_host and could not use
    // this one.
    finish_order_host host(key_after(3));
    ASSERT_EQ(korvelin_play(2, argv, host), 0);
    // The exact list also proves that the display is given back once and that one warning is
    // written.
    EXPECT_EQ(host.events,
              (std::vector<std::string>{"finish", "korvelin: " + path + ": file ends inside frame 3 of 5\n"}));
    EXPECT_EQ(after_banner(host.output()), report(320, 200, 5, 5));
}

// --- Pause -------------------------------------------------------------------------

TEST(Player, PauseStopsTheClockAndNeitherKeyReachesTheProgram) {
    constexpr long pause_ms = 400;
    temp_file file(test_animation(anim(320, 200), 3));
    capture_options o = key_after(6);
    // The length of the pause is measured in real time, so the emulated clock has to follow real
    // time here.
    o.clock = vga_clock_kind::wall_time;
    o.pause_after_flips = 2;
    o.pause_ms = pause_ms;
    const auto start = std::chrono::steady_clock::now();
    const run_result r = play({file.path()}, o);
    const auto real_ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();

    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(after_banner(r.output), report(320, 200, 3, 5));
    // Had the program seen the Pause key, or the key that resumed, playback
    // would have ended at flip 2 or at the resume.
    ASSERT_GE(r.frames.size(), 6u) << "a key of the pause reached the program";
    // The real time covers the whole run, so it proves only that the pause took place; the gap
    // between the flips below shows that the program did not notice it.
    EXPECT_GE(real_ms, pause_ms) << "the pause did not last";
    // The pause came between flips 2 and 3; the program saw no time pass
    // in it, so flip 3 came as soon after flip 2 as the others did.
    const std::int64_t gap_ns = r.frames[2].info.time_ns - r.frames[1].info.time_ns;
    // Had the pause counted, the gap would be at least 400 ms. Half of that leaves wide room for a
    // slow machine.
    EXPECT_LT(gap_ns, std::int64_t{pause_ms} * 1'000'000 / 2) << "the paused time passed on the emulated clock";
    for (std::size_t i = 0; i < 6; ++i)
        EXPECT_EQ(shown_image(r.frames[i].frame, 320, 200, 3), static_cast<int>(i % 3) + 1) << "flip " << i + 1;
}

// --- A key before the first frame --------------------------------------------

TEST(Player, KeysWaitingAtStartShowNoFrameAndAreAllDrained) {
    temp_file file(test_animation(anim(320, 200), 3));
    capture_options o;
    // Three keys, so that reading just the one that stopped the loop would leave two behind. No
    // other end is set for the run.
    o.keys_waiting = "ab\x1b";
    const run_result r = play({file.path()}, o);

    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.frames.empty()) << "a frame was shown although a key was waiting";
    // The decoder's state is global and still readable after the run; an index of 0 means it never
    // moved on to a frame.
    EXPECT_EQ(flic_state.frame_index, 0) << "a frame was decoded";
    EXPECT_FALSE(r.key_left) << "a waiting key was not drained";
    EXPECT_EQ(after_banner(r.output), report(320, 200, 3, 5));
    ASSERT_FALSE(r.video_modes.empty());
    // BIOS mode 3 is the colour text mode of 80 x 25. It must be the last mode set, even though
    // playback ended before it showed anything.
    EXPECT_EQ(r.video_modes.back(), 0x03) << "text mode not restored";
}

// --- What the monitor shows -----------------------------------------------------

struct sequence_case {
    const char* name;
    fw::variant kind;
    bool ring;
    std::vector<int> shown;  // test image numbers, flip by flip
};

void PrintTo(const sequence_case& c, std::ostream* os) { *os << c.name; }

class ShownSequence : public ::testing::TestWithParam<sequence_case> {};

TEST_P(ShownSequence, FlipsShowTheImagesInOrder) {
    const auto& c = GetParam();
    // Speed 2 keeps the waits short; only the order of the pictures is of interest.
    temp_file file(test_animation(anim(320, 200, c.kind, 2, c.ring), 3));
    // The key comes after as many flips as there are expected pictures, and the ASSERT below makes
    // sure that all of them can be indexed.
    const run_result r = play({file.path()}, key_after(static_cast<long>(c.shown.size())));
    ASSERT_EQ(r.status, 0);
    ASSERT_GE(r.frames.size(), c.shown.size());
    for (std::size_t i = 0; i < c.shown.size(); ++i)
        EXPECT_EQ(shown_image(r.frames[i].frame, 320, 200, 3), c.shown[i]) << "flip " << i + 1;
}

// With a ring frame flip 4 shows picture 1 again, which is decoded as a change from picture 3.
// Without one nothing leads back, and the last picture stays on the screen while the flips go on
// until the key.
INSTANTIATE_TEST_SUITE_P(
    Player, ShownSequence,
    ::testing::Values(sequence_case{"FlcLoopsThroughRing", fw::variant::flc, true, {1, 2, 3, 1, 2, 3, 1, 2}},
                      sequence_case{"FliLoopsThroughRing", fw::variant::fli, true, {1, 2, 3, 1, 2, 3, 1, 2}},
                      sequence_case{"FlcWithoutRingStops", fw::variant::flc, false, {1, 2, 3, 3, 3, 3}},
                      sequence_case{"FliWithoutRingStops", fw::variant::fli, false, {1, 2, 3, 3, 3, 3}}),
    test_support::case_name());

struct edge_case {
    const char* name;
    std::uint16_t width, height;
    // A line is expected only where the picture ends before the 320 x 240 screen does: 320 x 200
    // gets a bottom line alone and 320 x 240 gets none.
    bool right_line, bottom_line;
};

void PrintTo(const edge_case& c, std::ostream* os) { *os << c.name; }

class EdgeLines : public ::testing::TestWithParam<edge_case> {};

TEST_P(EdgeLines, MarkTheLastColumnAndRowInColour15) {
    const auto& c = GetParam();
    // With two frames the third flip is drawn by the ring frame, so the lines are also checked
    // after the loop has closed.
    constexpr int frames = 2;
    temp_file file(test_animation(anim(c.width, c.height), frames));
    const run_result r = play({file.path()}, key_after(3));
    ASSERT_EQ(r.status, 0);
    ASSERT_GE(r.frames.size(), 3u);
    for (std::size_t f = 0; f < 3; ++f) {
        const vga_frame& m = r.frames[f].frame;
        ASSERT_EQ(m.width, 320);
        ASSERT_EQ(m.height, 240);
        const int k = static_cast<int>(f) % frames;  // ring frame: 1, 2, 1
        const auto image = test_image(c.width, c.height, k);
        int wrong = 0;
        // The search stops at five wrong pixels; a picture that is wrong throughout would
        // otherwise report up to 76,800 failures.
        for (int y = 0; y < 240 && wrong < 5; ++y)
            for (int x = 0; x < 320 && wrong < 5; ++x) {
                // test_image uses neither 0 nor 15, so background, line and picture cannot be
                // mistaken for one another.
                std::uint8_t want = 0;  // memory no frame wrote
                if (x < c.width && y < c.height) {
                    want = image[static_cast<std::size_t>(y) * c.width + x];
                    // For the 100 x 50 picture these are column 99 and row 49: the lines replace
                    // the picture's own last pixels and do not lie outside it.
                    if ((c.right_line && x == c.width - 1) || (c.bottom_line && y == c.height - 1)) want = 15;
                }
                const std::uint8_t got = m.index[static_cast<std::size_t>(y) * 320 + x];
                if (got != want) {
                    ++wrong;
                    ADD_FAILURE() << "flip " << f + 1 << " pixel (" << x << ", " << y << "): index " << int(got)
                                  << ", expected " << int(want);
                }
            }
    }
}

// The four sizes cover both lines, the bottom line alone and no line at all, and one is much
// smaller than the screen, so a wide area around it must stay 0.
INSTANTIATE_TEST_SUITE_P(Player, EdgeLines,
                         ::testing::Values(edge_case{"Narrow256x200", 256, 200, true, true},
                                           edge_case{"Full320x200", 320, 200, false, true},
                                           edge_case{"Page320x240", 320, 240, false, false},
                                           edge_case{"Small100x50", 100, 50, true, true}),
                         test_support::case_name());

// The monitor's colours are the frame's palette as the DAC keeps it: 6 bits
// per component, shown as (v << 2) | (v >> 4).
TEST(Player, MonitorShowsTheDecodedFrameThroughTheDac) {
    for (fw::variant kind : {fw::variant::flc, fw::variant::fli}) {
        SCOPED_TRACE(kind == fw::variant::flc ? "FLC" : "FLI");
        constexpr int frames = 3;
        // At 320 x 240 the picture fills the screen and has no edge lines, so each pixel's colour
        // follows from test_image and test_palette alone.
        temp_file file(test_animation(anim(320, 240, kind), frames));
        const run_result r = play({file.path()}, key_after(4));
        ASSERT_EQ(r.status, 0);
        ASSERT_GE(r.frames.size(), 4u);
        for (std::size_t f = 0; f < 4; ++f) {
            // Flip 4 is picture 0 again, so the palette has to come back through the ring frame
            // along with the pixels.
            const int k = static_cast<int>(f) % frames;
            const auto image = test_image(320, 240, k);
            const auto pal = test_palette(k);
            const vga_frame& m = r.frames[f].frame;
            ASSERT_EQ(m.rgb.size(), std::size_t{320} * 240 * 3);
            int wrong = 0;
            for (std::size_t p = 0; p < image.size() && wrong < 5; ++p)
                for (int c = 0; c < 3; ++c) {
                    // Red of entry 16 in palette 1 is 88: the DAC keeps 88 >> 2 = 22 and shows (22
                    // << 2) | (22 >> 4) = 89. Full intensity survives the trip, as 255 becomes 63
                    // and then 252 | 3 = 255.
                    const int v = pal[3 * image[p] + c] >> 2;
                    const int want = (v << 2) | (v >> 4);
                    if (m.rgb[3 * p + c] != want) {
                        ++wrong;
                        ADD_FAILURE() << "flip " << f + 1 << " pixel (" << p % 320 << ", " << p / 320 << ") component "
                                      << "RGB"[c] << ": " << int(m.rgb[3 * p + c]) << ", expected " << want;
                    }
                }
        }
    }
}

// --- The report -----------------------------------------------------------------

struct report_case {
    const char* name;
    fw::variant kind;
    std::uint16_t width, height;
    int frames;
    // In the file's own unit, while delay_printed is in milliseconds.
    std::uint32_t speed;
    unsigned long delay_printed;
};

void PrintTo(const report_case& c, std::ostream* os) { *os << c.name; }

class Report : public ::testing::TestWithParam<report_case> {};

// The key comes after the first flip of files with two to four frames, so a count of the frames
// shown would give a different report.
TEST_P(Report, FollowsTheBannerExactly) {
    const auto& c = GetParam();
    temp_file file(test_animation(anim(c.width, c.height, c.kind, c.speed), c.frames));
    // The header's frame count is reported, not the frames shown.
    const run_result r = play({file.path()}, key_after(1));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(after_banner(r.output), report(c.width, c.height, c.frames, c.delay_printed));
    EXPECT_FALSE(r.key_left);
}

// FLI speeds are turned from 1/70 s into whole milliseconds, rounded down: 5 x 1000 / 70 = 71. FLC
// speeds are printed as they stand, and 70000 must come out whole although it needs more than 16
// bits.
INSTANTIATE_TEST_SUITE_P(Player, Report,
                         ::testing::Values(report_case{"FliSpeed5", fw::variant::fli, 320, 200, 4, 5, 71},
                                           report_case{"FliSpeed0", fw::variant::fli, 256, 200, 2, 0, 0},
                                           report_case{"FlcSmall", fw::variant::flc, 64, 48, 3, 40, 40},
                                           report_case{"FlcDelayOver16Bits", fw::variant::flc, 32, 24, 2, 70000,
                                                       70000}),
                         test_support::case_name());

// --- Files the page cannot hold, and degenerate ones ------------------------------

struct odd_size_case {
    const char* name;
    std::uint16_t width, height;
};

void PrintTo(const odd_size_case& c, std::ostream* os) { *os << c.name; }

class OddSize : public ::testing::TestWithParam<odd_size_case> {};

// Black chunks hold no pixels, so the same three records suit every size, zero included. The
// header counts two frames; the third, which has no chunks, takes the place of the ring frame.
fw::bytes black_frames(std::uint16_t w, std::uint16_t h) {
    fw::flic_file f;
    f.header.width = w;
    f.header.height = h;
    f.header.frames = 2;
    f.header.speed = 10;
    f.add_frame({fw::make_chunk(FLIC_BLACK, {})});
    f.add_frame({fw::make_chunk(FLIC_BLACK, {})});
    f.add_frame({});
    return f.build();
}

// Only the status, the report and the number of flips are checked. Four flips take the player past
// the ring record and round the loop at these sizes.
TEST_P(OddSize, PlaysWithoutFault) {
    const auto& c = GetParam();
    temp_file file(black_frames(c.width, c.height));
    const run_result r = play({file.path()}, key_after(4));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(after_banner(r.output), report(c.width, c.height, 2, 10));
    EXPECT_GE(r.frames.size(), 4u);
}

// A zero in either direction makes a picture of no bytes. The others are larger than the screen in
// height, in width, or in both.
INSTANTIATE_TEST_SUITE_P(Player, OddSize,
                         ::testing::Values(odd_size_case{"ZeroWidth", 0, 200}, odd_size_case{"ZeroHeight", 256, 0},
                                           odd_size_case{"ZeroBoth", 0, 0}, odd_size_case{"TallerThanPage", 256, 500},
                                           odd_size_case{"WiderThanPage", 700, 100}, odd_size_case{"Huge", 2000, 1500}),
                         test_support::case_name());

// A 640 x 480 animation: the pages are 640 x 204 (160 bytes a row, at 0 and
// 32640), and the screen shows the top-left 320 columns of the one shown.
// The transfer stays inside its page: at every flip the other page still
// holds the previous frame, and the memory behind the second page is untouched.
TEST(Player, LargeAnimationShowsItsTopLeftPartAndStaysInItsPage) {
    constexpr int frames = 3;
    // Each row has 640 pixels spread over four planes, 160 bytes in each. 204 rows take 204 x 160
    // = 32,640 bytes, the start of the second page, and two pages end at 65,280, which leaves 256
    // bytes of each 64 KB plane unused.
    constexpr std::uint16_t w = 640, h = 480, page_rows = 204, row_bytes = 160;
    // The pictures are built once, as every flip compares against two of them.
    std::vector<fw::bytes> images;
    images.reserve(frames);
    for (int k = 0; k < frames; ++k) images.push_back(test_image(w, h, k));
    temp_file file(test_animation(anim(w, h), frames));

    // Faults are gathered as text during the callbacks and reported after the run.
    std::vector<std::string> faults;
    int flip = 0;
    auto page_holds = [&](std::uint16_t page, int k, const char* which) {
        for (int y = 0; y < page_rows; ++y)
            for (int x = 0; x < w; ++x) {
                // Pixel x lies in plane x % 4 at byte x / 4 of its row. On the second page, pixel
                // (5, 2) is in plane 1 at 32640 + 2 x 160 + 1 = 32961.
                const std::uint8_t got =
                    vga_plane_byte(x % 4, static_cast<std::uint16_t>(page + y * row_bytes + x / 4));
                const std::uint8_t want = images[static_cast<std::size_t>(k)][static_cast<std::size_t>(y) * w + x];
                if (got != want) {
                    faults.push_back("flip " + std::to_string(flip) + ", " + which + " page at " +
                                     std::to_string(page) + ", pixel (" + std::to_string(x) + ", " + std::to_string(y) +
                                     "): " + std::to_string(got) + ", expected " + std::to_string(want));
                    // One fault per page and flip is enough, since a shifted transfer would make
                    // nearly every pixel wrong.
                    return;
                }
            }
    };
    capture_options o;
    o.key_after_flips = 4;
    o.on_flip = [&](const capture_frame& shown) {
        // Counted before the checks, so messages and the test for the first flip use numbers from
        // 1.
        ++flip;
        const int k = (flip - 1) % frames;  // with the ring frame: 1, 2, 3, 1
        const std::uint16_t visible = shown.info.start_address;
        // The player alternates between two pages, so the hidden one follows from the address
        // being shown.
        const std::uint16_t other = visible == 0 ? 32640 : 0;
        if (visible != 0 && visible != 32640)
            faults.push_back("flip " + std::to_string(flip) + " shows " + std::to_string(visible));
        page_holds(visible, k, "shown");
        // At the first flip the other page has not received a frame yet. Adding `frames` keeps the
        // remainder from going negative: at flip 4, k is 0 and the hidden page must hold picture
        // 2.
        if (flip > 1) page_holds(other, (k + frames - 1) % frames, "hidden");
        // The counter is 32 bits wide because a 16-bit one would wrap to 0 and never reach 65536.
        for (std::uint32_t offset = 65280; offset < 65536; ++offset)
            for (int plane = 0; plane < 4; ++plane)
                if (vga_plane_byte(plane, static_cast<std::uint16_t>(offset)) != 0) {
                    faults.push_back("flip " + std::to_string(flip) + ": free memory written at plane " +
                                     std::to_string(plane) + " offset " + std::to_string(offset));
                    return;
                }
        // The monitor's rows are 320 pixels long and the picture's 640, so each side has its own
        // row width. Rows below the page's 204 are not compared.
        for (int y = 0; y < page_rows; ++y)
            for (int x = 0; x < 320; ++x)
                if (shown.frame.index[static_cast<std::size_t>(y) * 320 + x] !=
                    images[static_cast<std::size_t>(k)][static_cast<std::size_t>(y) * w + x]) {
                    faults.push_back("flip " + std::to_string(flip) + ": monitor pixel (" + std::to_string(x) + ", " +
                                     std::to_string(y) + ") is not the animation's");
                    return;
                }
    };
    const run_result r = play({file.path()}, o);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(after_banner(r.output), report(w, h, frames, 5));
    // Without this, a callback that was never called would leave the fault list empty and the test
    // would pass.
    EXPECT_GE(flip, 4);
    for (const auto& f : faults) ADD_FAILURE() << f;
}

// --- Pacing -------------------------------------------------------------------------

// The 320x240 mode refreshes every 800 x 527 dots of 25.175 MHz.
constexpr double refresh_ms = 800.0 * 527.0 / 25'175'000.0 * 1000.0;

struct pacing_case {
    const char* name;
    fw::variant kind;
    std::uint32_t speed;
    double waited_ms;  // the wait of each pass
    // A refresh takes about 16.75 ms and a flip waits for the first one after the delay. 14 ms
    // ends within one refresh; 40 ms is past the second (33.5 ms) and so takes three; 4464 ms is
    // past the 266th (4454.6 ms) and takes 267.
    std::uint64_t refreshes_per_frame;
};

void PrintTo(const pacing_case& c, std::ostream* os) { *os << c.name; }

class Pacing : public ::testing::TestWithParam<pacing_case> {};

// Each pass is the work, the flip (display, then the next retrace), then the
// whole delay: a new picture comes at the first retrace after the delay.
TEST_P(Pacing, NewFrameAtTheFirstRetraceAfterTheDelay) {
    const auto& c = GetParam();
    // Four frames and five flips, so the last interval measured includes the ring frame, which
    // must keep the same pace as the others.
    temp_file file(test_animation(anim(320, 200, c.kind, c.speed), 4));
    const run_result r = play({file.path()}, key_after(5));
    ASSERT_EQ(r.status, 0);
    ASSERT_GE(r.frames.size(), 5u);
    for (std::size_t f = 1; f < 5; ++f) {
        const auto& a = r.frames[f - 1].info;
        const auto& b = r.frames[f].info;
        // Counted in whole refreshes, so this is exact; the check in milliseconds below then ties
        // the count to the emulated clock.
        EXPECT_EQ(b.refresh - a.refresh, c.refreshes_per_frame) << "refreshes between flips " << f << " and " << f + 1;
        const double ms = static_cast<double>(b.time_ns - a.time_ns) / 1e6;
        EXPECT_NEAR(ms, static_cast<double>(c.refreshes_per_frame) * refresh_ms, 0.01)
            << "time between flips " << f << " and " << f + 1;
        // The whole wait, then the work and the flip's wait for the next
        // retrace: never more than one refresh and a little work beyond it.
        EXPECT_GE(ms, c.waited_ms) << "the wait was cut short between flips " << f << " and " << f + 1;
        // The 2 ms are the allowance for the decoding and copying of one pass. A flip that came
        // one refresh later than it should would exceed the bound.
        EXPECT_LT(ms, c.waited_ms + refresh_ms + 2.0) << "a refresh was missed between flips " << f << " and " << f + 1;
        // Right timing alone could hide a dropped or repeated picture, so the order is checked as
        // well: flip 5 shows picture 1.
        EXPECT_EQ(shown_image(r.frames[f].frame, 320, 200, 4), static_cast<int>(f % 4) + 1) << "flip " << f + 1;
    }
}

// FLI speed 5 is 71 ms: more than 4 refreshes, so every 5th (83.7 ms). A
// delay of 70000 ms waits its low 16 bits, 4464 ms: the 267th refresh.
INSTANTIATE_TEST_SUITE_P(Player, Pacing,
                         ::testing::Values(pacing_case{"NoDelay", fw::variant::flc, 0, 0, 1},
                                           pacing_case{"Fli14ms", fw::variant::fli, 1, 14, 1},
                                           pacing_case{"Fli71ms", fw::variant::fli, 5, 71, 5},
                                           pacing_case{"Flc40ms", fw::variant::flc, 40, 40, 3},
                                           pacing_case{"Flc70000msWaitsLow16Bits", fw::variant::flc, 70000, 4464, 267}),
                         test_support::case_name());

TEST(Player, Fli71msShowsFramesEvery83Point7Ms) {
    temp_file file(test_animation(anim(320, 200, fw::variant::fli, 5), 3));
    const run_result r = play({file.path()}, key_after(3));
    ASSERT_GE(r.frames.size(), 3u);
    const double ms = static_cast<double>(r.frames[2].info.time_ns - r.frames[1].info.time_ns) / 1e6;
    // Five refreshes are 83.73 ms, which lies within the tolerance around the rounded figure.
    EXPECT_NEAR(ms, 83.7, 0.05);
}

// --- Stop signals ---------------------------------------------------------------------

TEST(Player, SigintEndsPlaybackAsAKeyDoes) {
    temp_file file(test_animation(anim(320, 200), 3));
    capture_options o;
    // The host has to take the signal over, because the default action of SIGINT would end the
    // test process itself.
    o.stop_on_signals = true;
    // raise returns only after the handler has run, so the signal has arrived by the end of the
    // first flip's callback. No key is scripted; the signal alone has to end the run.
    o.on_flip = [](const capture_frame&) { std::raise(SIGINT); };
    const run_result r = play({file.path()}, o);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(after_banner(r.output), report(320, 200, 3, 5));
    ASSERT_FALSE(r.video_modes.empty());
    EXPECT_EQ(r.video_modes.back(), 0x03) << "text mode not restored";
    // One flip is certain, as the signal is raised from it. How many more follow before the loop
    // notices is left open.
    EXPECT_GE(r.frames.size(), 1u);
}

// A flip's callback that fails (the exporter's sink, out of disk) ends the run
// as a key does; its exception does not unwind through the emulated adapter,
// which is in the middle of its events when the callback runs.
TEST(Player, FailingFlipCallbackEndsPlaybackAsAKeyDoes) {
    temp_file file(test_animation(anim(320, 200), 3));
    int calls = 0;
    capture_options o;
    // A late key as a safety net: if the failure did not end the run, the test would still finish,
    // and the frame count below would show it.
    o.key_after_flips = 50;
    o.on_flip = [&](const capture_frame&) {
        // The first call succeeds, so the failure comes in the middle of a run that is already
        // playing.
        if (++calls == 2) throw std::runtime_error("disk full");
    };
    run_result r;
    // play() must return normally for the checks below to have a result, so the exception has to
    // be caught somewhere between the callback and here.
    EXPECT_NO_THROW(r = play({file.path()}, o));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(calls, 2) << "a flip was handed on after the callback failed";
    EXPECT_EQ(after_banner(r.output), report(320, 200, 3, 5));
    ASSERT_FALSE(r.video_modes.empty());
    EXPECT_EQ(r.video_modes.back(), 0x03) << "text mode not restored";
    EXPECT_FALSE(r.key_left) << "the key that ended the run was left waiting";
    // Far below the 50 flips of the safety net, which proves that the failure ended the run and
    // not the key.
    EXPECT_LT(r.frames.size(), 10u) << "the run went on after the failure";
}

// --- Damaged files and the headless run ------------------------------------------------

// A file cut anywhere plays what it has and keeps the last image: no fault,
// the normal report, status 0.
TEST(Player, TruncatedFilesPlayWithoutFault) {
    const fw::bytes whole = test_animation(anim(256, 200), 3);
    // The header alone, one byte beyond it, a little way into the frame data, the middle of the
    // file, and all but the last byte. Every length keeps the 128-byte header, since a shorter
    // file is refused at start-up.
    for (std::size_t length :
         {std::size_t{128}, std::size_t{129}, std::size_t{150}, whole.size() / 2, whole.size() - 1}) {
        SCOPED_TRACE("file cut to " + std::to_string(length) + " bytes");
        temp_file file(fw::bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length)));
        const run_result r = play({file.path()}, key_after(5));
        EXPECT_EQ(r.status, 0);
        // Size, count and delay come from the header, so the report is the same even when no whole
        // frame is left in the file.
        EXPECT_EQ(after_banner(r.output), report(256, 200, 3, 5));
    }
}

// `echo | korvelin FILE` with neither display nor terminal: the newline is a
// key waiting before the first frame.
TEST(Player, HeadlessStopsAtAKeyFromStandardInput) {
    temp_file file(test_animation(anim(320, 200), 3));
    stdin_pipe in;
    // Sent before the player starts, so the key is already waiting at the first key test and the
    // loop ends without showing a frame.
    in.send("\n");
    in.close_writer();
    // Starts from the options of a real headless run rather than from default ones, so the test
    // covers the set-up that such a run would use.
    capture_options o = capture_headless_options();
    o.echo_output = false;
    const run_result r = play({file.path()}, o);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(after_banner(r.output), report(320, 200, 3, 5));
    EXPECT_TRUE(r.frames.empty());
}
