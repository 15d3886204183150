// The korvelin-export program as users run it: its command line, its
// messages and statuses, silence when standard error is not a terminal, and
// an interrupted run that leaves nothing behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/export/support.h"

namespace {

using namespace export_test;

// Builds a FLC in memory from moving_block with step 7, so the block starts at (0, 0), then (7,
// 3), then (14, 7). The palette turns by one entry every 5 frames: a 5-frame animation keeps one
// palette, a 30-frame one goes through six.
fw::bytes animation(std::uint16_t w, std::uint16_t h, int frames) {
    fw::animation_options o;
    o.width = w;
    o.height = h;
    o.speed = 20;
    return fw::write_animation(o, moving_block(w, h, frames, 7, 5));
}

// One bad command line, without the program's name, which start_export puts in front. error_says
// is only a part of the expected message, so a row can pin just the words that matter to it.
struct usage_case {
    std::vector<std::string> args;
    const char* error_says;
};

// The files named in the rows are not created here, so each complaint has to come from checking
// the command line, before any input is opened. Several rows sit one step outside a range:
// 18446744073709551616 is 2^64, which would wrap to 0 in 64 bits, and 65 and 256 are just above
// their limits.
TEST(Program, UsageErrorsSayWhatIsWrong) {
    const usage_case cases[] = {
        {{}, "INPUT is required"},
        {{"a.flc"}, "OUTPUT is required"},
        {{"--frames", "0", "a.flc", "a.gif"}, "--frames: K is a whole number from 1 to 18446744073709551615, not '0'"},
        {{"--frames", "many", "a.flc", "a.gif"},
         "--frames: K is a whole number from 1 to 18446744073709551615, not 'many'"},
        {{"--frames", "-5", "a.flc", "a.gif"},
         "--frames: K is a whole number from 1 to 18446744073709551615, not '-5'"},
        {{"--frames", "18446744073709551616", "a.flc", "a.gif"}, "not '18446744073709551616'"},
        {{"--loud", "a.flc", "a.gif"}, "--loud"},
        {{"a.flc", "a.gif", "extra"}, "extra"},
        {{"a.flc", "frames/%s.png"}, "unknown % sequence"},
        {{"a.flc", "frames.png"}, "neither ends in .gif or .webp nor holds a frame-number field"},
        {{"--scale", "0", "a.flc", "a.gif"}, "--scale: N is a whole number from 1 to 64, not '0'"},
        {{"--scale", "65", "a.flc", "a.gif"}, "not '65'"},
        {{"--transparent", "256", "a.flc", "a.gif"}, "--transparent: INDEX is a whole number from 0 to 255"},
        {{"--from", "0", "a.flc", "a.gif"}, "--from: N is a whole number from 1 to"},
        {{"--sheet", "0", "a.flc", "a.png"}, "--sheet: COLS is a whole number from 1 to 65535"},
        {{"--sheet", "4", "a.flc", "a.gif"}, "with --sheet the output is one PNG, NAME.png"},
        {{"--sheet", "4", "a.flc", "a%d.png"}, "holds a frame-number field"},
        {{"--max-pixels", "0", "a.flc", "a.gif"}, "--max-pixels: N is a whole number from 1 to"},
        {{"-j", "2", "a.flc", "a.gif"}, "-j goes with -o"},
        {{"-o", "out/{name}.gif"}, "INPUT is required: with -o, give the files to export"},
    };
    for (const auto& c : cases) {
        const program_result r = run_program(c.args);
        // The arguments joined by spaces label a failure, since several rows expect similar
        // messages.
        std::string line;
        for (const auto& a : c.args) line += a + " ";
        EXPECT_EQ(r.status, 2) << line;
        // Searching backwards from position 0 can match only at the very start, so this is a test
        // for the prefix.
        EXPECT_EQ(r.err.rfind("korvelin-export: ", 0), 0u) << line << ": " << r.err;
        EXPECT_NE(r.err.find(c.error_says), std::string::npos) << line << ": " << r.err;
        EXPECT_NE(r.err.find("--help"), std::string::npos) << line << ": " << r.err;
        EXPECT_EQ(r.out, "") << line;
    }
}

TEST(Program, HelpAndVersion) {
    const program_result help = run_program({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("Usage: korvelin-export [OPTIONS] INPUT OUTPUT"), std::string::npos) << help.out;
    EXPECT_NE(help.out.find("korvelin-export [OPTIONS] -o OUTPUT INPUT..."), std::string::npos) << help.out;
    // find gives npos when the text is absent, so here equality means the flag is not listed.
    EXPECT_EQ(help.out.find("--batch-child"), std::string::npos) << "the children's flag is not for users";
    for (const char* option :
         {"--screen", "--frames", "--version", "%0Nd", "--from", "--scale", "--aspect", "--transparent", "--sheet",
          "--max-pixels", "-j,--jobs", "-o,--output", "{name}", "{dir}", ".webp"})
        EXPECT_NE(help.out.find(option), std::string::npos) << "--help does not mention " << option;
    const program_result version = run_program({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "korvelin-export " KORVELIN_VERSION "\n");
}

// A failed export ends with status 1, which keeps it apart from the 2 of a usage error.
TEST(Program, ExportIsSilentAndFailureSaysWhy) {
    scratch_dir dir;
    write_file(dir / "a.flc", animation(32, 16, 5));
    const program_result ok = run_program({dir / "a.flc", dir / "a.gif"});
    EXPECT_EQ(ok.status, 0) << ok.err;
    EXPECT_EQ(ok.err, "") << "no progress bar when standard error is not a terminal";
    EXPECT_EQ(ok.out, "");
    EXPECT_TRUE(fs::exists(dir.path() / "a.gif"));

    // 200 zero bytes are enough for a FLIC header but carry no FLI or FLC magic number.
    write_file(dir / "b.flc", fw::bytes(200, 0));
    const program_result bad = run_program({dir / "b.flc", dir / "b.gif"});
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(bad.err, "korvelin-export: '" + (dir / "b.flc") + "' is not a FLI or FLC file\n");
    EXPECT_FALSE(fs::exists(dir.path() / "b.gif"));
}

// On the pseudo-terminal both output streams arrive together in run.out, so the bar is looked for
// there and not in err.
TEST(Program, ProgressBarOnATerminal) {
    scratch_dir dir;
    write_file(dir / "a.flc", animation(32, 16, 5));
    const program_result run = run_on_terminal({dir / "a.flc", dir / "a.gif"});
    ASSERT_NE(run.status, -1) << "no pseudo-terminal";
    const std::string& shown = run.out;
    EXPECT_EQ(run.status, 0) << shown;
    EXPECT_NE(shown.find("[##############################] 5/5 frames"), std::string::npos) << shown;
    EXPECT_NE(shown.find("frames/s"), std::string::npos) << shown;
    EXPECT_TRUE(fs::exists(dir.path() / "a.gif"));
}

// One way to interrupt a run: the output name selects a GIF or a PNG sequence, signal is what gets
// sent, and screen adds --screen.
struct interrupt_case {
    const char* output;
    int signal;
    bool screen;
};

// Asking for 1000000 frames of a 30-frame file keeps the export busy long enough for the signal to
// arrive in the middle of it.
TEST(Program, InterruptedExportLeavesNothing) {
    const interrupt_case cases[] = {
        {"long.gif", SIGINT, false}, {"%06d.png", SIGTERM, false}, {"screen.gif", SIGINT, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.output);
        scratch_dir dir;
        write_file(dir / "long.flc", animation(320, 200, 30));
        // The logs get a directory of their own, because the last check wants dir to hold the
        // input and nothing else.
        scratch_dir logs;
        std::vector<std::string> args{"--frames", "1000000", dir / "long.flc", dir / c.output};
        if (c.screen) args.insert(args.begin(), "--screen");
        const pid_t pid = start_export(args, logs / "out", logs / "err");
        // Until the export has begun writing: a temporary file shows.
        bool writing = false;
        while (!writing) {
            int status = 0;
            // With WNOHANG, waitpid gives 0 while the child runs. Getting the pid means it has
            // ended and is already reaped, so FAIL leaves the test before wait_program could wait
            // for it again.
            if (::waitpid(pid, &status, WNOHANG) == pid) FAIL() << "ended before it could be interrupted";
            // Temporary files are recognised by a leading dot. Signalling before one exists would
            // prove nothing about cleaning up.
            for (const auto& name : dir.names()) writing = writing || name[0] == '.';
            if (!writing) ::usleep(1000);
        }
        ::kill(pid, c.signal);
        // SIGINT is 2 and SIGTERM is 15, so the expected statuses are 130 and 143.
        EXPECT_EQ(wait_program(pid), 128 + c.signal);
        EXPECT_EQ(read_text(logs / "err"), "korvelin-export: interrupted; nothing was written\n");
        // The exact list rules out both a finished output and a leftover temporary file.
        EXPECT_EQ(dir.names(), std::vector<std::string>{"long.flc"});
    }
}

}  // namespace
