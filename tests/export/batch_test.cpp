// Many inputs at once: a folder of good, damaged and non-FLIC files, the
// summary and the statuses, which outputs exist, names that are refused
// before anything is written, and an interrupted batch.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <span>

#include "flic/scan.h"
#include "tests/export/support.h"

namespace {

using namespace export_test;

// Gives a complete animation with exactly `frames` pictures, which is what the tests count in the
// outputs: good.flc, made with 5, must come back as a GIF of 5 frames.
fw::bytes animation(std::uint16_t w, std::uint16_t h, int frames, fw::variant kind = fw::variant::flc) {
    fw::animation_options o;
    o.width = w;
    o.height = h;
    o.speed = 5;
    o.kind = kind;
    return fw::write_animation(o, moving_block(w, h, frames, 3, 2));
}

// The file cut a few bytes into frame record `record` (from 1).
fw::bytes cut_inside(fw::bytes file, std::uint32_t record) {
    // The scan supplies the offset at which each record starts, so the cut can be placed without
    // knowing how large the encoded frames are.
    const flic_scan_result scan = flic_scan(std::span<const std::uint8_t>(file));
    // Records are indexed from 0, so record 3 is records[2]. Keeping 20 bytes from its start
    // leaves the 16-byte frame header and 4 bytes more, while records 1 and 2 stay whole. The
    // record must be longer than 20 bytes for the cut to fall inside it; at() throws if the scan
    // found fewer records.
    file.resize(scan.records.at(record - 1).offset + 20);
    return file;
}

// Lists files and folders at every depth, relative to `dir`, so a folder made by mistake shows up
// in a comparison just as a file does.
std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> out;
    // The directory iterator throws on a folder that does not exist; an output folder that was
    // never made counts as empty instead.
    if (!fs::exists(dir)) return out;
    for (const auto& e : fs::recursive_directory_iterator(dir)) out.push_back(fs::relative(e.path(), dir).string());
    // Directory order is unspecified, and the callers compare whole lists.
    std::sort(out.begin(), out.end());
    return out;
}

TEST(Batch, SummaryStatusesAndWhichOutputsExist) {
    scratch_dir dir;
    fs::create_directory(dir.path() / "in");
    write_file(dir / "in/good.flc", animation(32, 20, 5));
    write_file(dir / "in/old.fli", animation(32, 20, 4, fw::variant::fli));
    write_file(dir / "in/cut.flc", cut_inside(animation(32, 20, 6), 3));
    write_file(dir / "in/notes.flc", fw::bytes(300, 'x'));
    write_file(dir / "in/empty.flc", {});
    // The two files to be refused stand second and last, with convertible ones between them, so
    // the order of the summary's lines can be checked.
    const std::vector<std::string> inputs{dir / "in/good.flc", dir / "in/notes.flc", dir / "in/cut.flc",
                                          dir / "in/old.fli", dir / "in/empty.flc"};
    // The same results are expected from one job and from three: the order in which children
    // finish must not show in the output.
    for (const char* jobs : {"1", "3"}) {
        SCOPED_TRACE(std::string("-j ") + jobs);
        // Clears the previous pass's outputs, so the list of names below can only come from this
        // run.
        fs::remove_all(dir.path() / "out");
        std::vector<std::string> args{"-j", jobs, "-o", dir / "out/{name}.gif"};
        args.insert(args.end(), inputs.begin(), inputs.end());
        const program_result r = run_program(args);
        // The refused files cause the 1. A damaged file alone does not:
        // ProgressBarCoversTheWholeRun has one and expects 0.
        EXPECT_EQ(r.status, 1) << "a file was refused";
        // Refused files in the order they were given.
        EXPECT_EQ(r.out, "converted 2, damaged 1 (exported with warnings), refused 2\n" + (dir / "in/notes.flc") +
                             ": '" + (dir / "in/notes.flc") + "' is not a FLI or FLC file\n" + (dir / "in/empty.flc") +
                             ": '" + (dir / "in/empty.flc") + "' is not a FLI or FLC file\n");
        // Standard error holds the damage warning and nothing else, since refusals are reported in
        // the summary on standard output.
        EXPECT_EQ(r.err, "korvelin-export: " + (dir / "in/cut.flc") + ": file ends inside frame 3 of 6\n");
        EXPECT_EQ(names_in(dir.path() / "out"), (std::vector<std::string>{"cut.gif", "good.gif", "old.gif"}));
        // What decodes of the damaged file is there.
        EXPECT_EQ(read_gif(dir / "out/cut.gif").frames.size(), decode_frames(dir / "in/cut.flc", 10).size());
        EXPECT_EQ(read_gif(dir / "out/good.gif").frames.size(), 5u);
    }
}

TEST(Batch, FieldsMakeFoldersAndEveryFileConverted) {
    scratch_dir dir;
    fs::create_directories(dir.path() / "a");
    fs::create_directories(dir.path() / "b");
    write_file(dir / "a/one.flc", animation(16, 8, 3));
    write_file(dir / "b/two.flc", animation(16, 8, 2));
    write_file(dir / "b/bad.flc", fw::bytes(200, 0));
    // {dir} stands for each input's own folder, so one pattern sends a/one.flc to a/one.webp and
    // b/two.flc to b/two.webp.
    const program_result webp = run_program({"-o", "{dir}/{name}.webp", dir / "a/one.flc", dir / "b/two.flc"});
    EXPECT_EQ(webp.status, 0) << webp.err;
    EXPECT_EQ(webp.out, "converted 2, damaged 0 (exported with warnings), refused 0\n");
    EXPECT_EQ(read_webp(dir / "a/one.webp").frames.size(), 3u);
    EXPECT_EQ(read_webp(dir / "b/two.webp").frames.size(), 2u);

    // A folder per input is made; the one for a refused file is not left behind.
    const program_result png =
        run_program({"-j", "2", "-o", dir / "frames/{name}/%02d.png", dir / "a/one.flc", dir / "b/bad.flc"});
    EXPECT_EQ(png.status, 1);
    // The list includes folders, so a leftover "bad" would fail here. Numbering starts at 1: three
    // frames give 01 to 03.
    EXPECT_EQ(names_in(dir.path() / "frames"),
              (std::vector<std::string>{"one", "one/01.png", "one/02.png", "one/03.png"}));
}

struct collision_case {
    const char* what;
    // Created in this order; a path that already exists is used again as it is.
    std::vector<std::string> inputs;  // in the scratch folder
    std::string output;
    // A part of the expected error text, searched for in standard error.
    const char* says;
};

TEST(Batch, CollidingNamesAreRefusedBeforeAnythingIsWritten) {
    const collision_case cases[] = {
        {"two folders, one name", {"a/x.flc", "b/x.flc"}, "out/{name}.gif", "would both be written to"},
        {"the same file twice", {"a/x.flc", "a/../a/x.flc"}, "out/{name}.webp", "would both be written to"},
        {"no field at all", {"a/x.flc", "b/y.flc"}, "out/all.gif", "would both be written to"},
        {"sheets' JSON too", {"a/x.flc", "b/x.flc"}, "out/{name}.png", "would both be written to"},
        {"an output that is another input", {"a/x.flc", "a/x.gif"}, "{dir}/{name}.gif", "is the input"},
        {"an unknown field", {"a/x.flc"}, "out/{stem}.gif", "unknown field {stem}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        scratch_dir dir;
        fs::create_directories(dir.path() / "a");
        fs::create_directories(dir.path() / "b");
        // A pattern that starts with a field gets its folder from {dir}, so it is passed
        // unchanged. The others are placed under the scratch folder, or they would be written to
        // the working directory.
        std::vector<std::string> args{"-o", c.output[0] == '{' ? c.output : dir / c.output};
        // Chosen by the case's text: if that text is changed in the table, it must be changed here
        // too, or the case runs without --sheet.
        if (std::string(c.what) == "sheets' JSON too") args.insert(args.begin(), {"--sheet", "2"});
        for (const auto& name : c.inputs) {
            // "a/../a/x.flc" already exists through "a/x.flc", so it is not written again, but it
            // is still passed as a second argument.
            if (!fs::exists(dir / name)) write_file(dir / name, animation(8, 4, 2));
            args.push_back(dir / name);
        }
        // Taken once the inputs exist, so any difference afterwards is the program's doing.
        const auto before = names_in(dir.path());
        const program_result r = run_program(args);
        // Status 2 marks a mistake in the command itself, unlike the 1 given when a file is
        // refused.
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(names_in(dir.path()), before) << "nothing written, no folder made";
    }
}

// Names are passed to each child as they are, never through a shell.
TEST(Batch, NamesReachTheChildrenAsTheyAre) {
    scratch_dir dir;
    // Holds a leading dash, spaces, a command substitution, quotes, a semicolon and a percent
    // sign. The last one matters to the output pattern as well: once {name} is filled in, the text
    // reads "100%-%d", and only the %d may be taken as a frame number.
    const std::string odd = "-x $(touch pwned) 'q' ;100%";
    write_file(dir / (odd + ".flc"), animation(8, 4, 2));
    const program_result r = run_program({"-o", dir / "{name}-%d.png", dir / (odd + ".flc")});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(fs::exists(dir / (odd + "-1.png")));
    EXPECT_TRUE(fs::exists(dir / (odd + "-2.png")));
    // If a shell ran the substitution, the file would appear in its working directory, so both
    // likely folders are checked.
    EXPECT_FALSE(fs::exists(dir / "pwned"));
    EXPECT_FALSE(fs::exists("pwned"));
}

TEST(Batch, InterruptedBatchLeavesNoPartialFile) {
    scratch_dir dir;
    // A million frames is far more than the files hold, which keeps the children busy long enough
    // to be interrupted.
    std::vector<std::string> args{"-j", "2", "--frames", "1000000", "-o", dir / "out/{name}.gif"};
    for (const char* name : {"a", "b", "c"}) {
        write_file(dir / (std::string(name) + ".flc"), animation(320, 200, 20));
        args.push_back(dir / (std::string(name) + ".flc"));
    }
    // The logs get a folder of their own, so that the final check on `dir` sees only inputs and
    // outputs.
    scratch_dir logs;
    const pid_t pid = start_export(args, logs / "out", logs / "err");
    // Until the children have begun writing: a temporary file shows.
    bool writing = false;
    while (!writing) {
        int status = 0;
        // With WNOHANG, waitpid returns 0 while the program runs and its pid once it has ended.
        // Without this test, a program that ended early would leave the loop waiting forever.
        if (::waitpid(pid, &status, WNOHANG) == pid) FAIL() << "ended before it could be interrupted";
        // Temporary files are recognised by their leading dot; a finished output such as a.gif
        // does not count.
        for (const auto& name : names_in(dir.path() / "out")) writing = writing || name[0] == '.';
        if (!writing) ::usleep(1000);
    }
    ::kill(pid, SIGINT);
    // The usual status for a program ended by a signal: 128 + 2 = 130.
    EXPECT_EQ(wait_program(pid), 128 + SIGINT);
    EXPECT_EQ(read_text(logs / "err"), "korvelin-export: interrupted; what was being written was removed\n");
    EXPECT_EQ(read_text(logs / "out"), "");
    // Nothing half-written; the folder made for the outputs goes with them.
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"a.flc", "b.flc", "c.flc"}));
}

// On a terminal the bar counts files over the whole run; a child's warning
// goes above it, and the summary follows it on a line of its own.
TEST(Batch, ProgressBarCoversTheWholeRun) {
    scratch_dir dir;
    write_file(dir / "a.flc", animation(16, 8, 3));
    write_file(dir / "b.flc", cut_inside(animation(16, 8, 6), 4));
    write_file(dir / "c.flc", animation(16, 8, 2));
    const program_result run = run_on_terminal({"-o", dir / "{name}.gif", dir / "a.flc", dir / "b.flc", dir / "c.flc"});
    // A status of -1 means the terminal could not be set up, so the checks below would say nothing
    // about the program.
    ASSERT_NE(run.status, -1) << "no pseudo-terminal";
    const std::string& shown = run.out;
    EXPECT_EQ(run.status, 0) << shown;
    EXPECT_NE(shown.find("[##############################] 3/3 files"), std::string::npos) << shown;
    // The carriage return and ESC[K erase the bar before the warning is printed in its place. The
    // line ends in \r\n because the terminal turns each newline into that pair.
    EXPECT_NE(shown.find("\r\033[Kkorvelin-export: " + (dir / "b.flc") + ": file ends inside frame 4 of 6\r\n"),
              std::string::npos)
        << shown;
    EXPECT_NE(shown.find("\r\nconverted 2, damaged 1 (exported with warnings), refused 0\r\n"), std::string::npos)
        << shown;
}

}  // namespace
