// What the exporter refuses and how it reports trouble: headers that claim
// absurd pictures, outputs larger than their format holds, a full disk, and
// damaged files, which are still exported as far as they decode.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <span>

#include "flic/scan.h"
#include "tests/export/support.h"

namespace {

using namespace export_test;

// Runs the exporter as a separate program and checks its exit status, its messages and the files
// it leaves in a scratch directory. Inputs are built in memory as whole animations or bare
// headers, and some are cut short before they are written out. Status 1 stands for a refused
// picture or a failed write, 2 for options that are not accepted, and 0 for an export, even of a
// damaged file that drew a warning. The full-disk test does its work in a forked child, whose
// findings come back to the test through files.
fw::bytes animation(std::uint16_t w, std::uint16_t h, int frames) {
    fw::animation_options o;
    o.width = w;
    o.height = h;
    o.speed = 5;
    return fw::write_animation(o, moving_block(w, h, frames, 3, 2));
}

// A header claiming a picture, and one empty frame record.
fw::bytes claimed(std::uint16_t w, std::uint16_t h) {
    // The file is tiny whatever size it claims, and its single frame has no chunks, so a refusal
    // can rest only on the width and height in the header.
    fw::header_fields header;
    header.width = w;
    header.height = h;
    header.frames = 1;
    fw::bytes file = fw::make_header(header);
    const fw::bytes frame = fw::make_frame(std::vector<fw::bytes>{});
    file.insert(file.end(), frame.begin(), frame.end());
    return file;
}

struct limit_case {
    const char* what;
    fw::bytes input;
    std::vector<std::string> options;
    const char* output;
    int status;
    std::string says;  // "" for an export that succeeds
};

TEST(ExportLimits, AbsurdSizesAreRefusedWithNothingWritten) {
    // The pixel limit is inclusive: 40x25 passes at 1000 and fails at 999. It applies after
    // scaling, so --scale 2 makes 80x50, 4000 pixels. For sheets the whole grid counts: six frames
    // in two columns need three rows, 200x300. The wide sheet is 65535 * 1000 * 64 = 4194240000
    // pixels across although it has only three frames; its --max-pixels is raised so far that
    // PNG's own limit is the one reported.
    const limit_case cases[] = {
        {"a 65535x65535 header",
         claimed(65535, 65535),
         {},
         "out.gif",
         1,
         "is 65535x65535, 4294836225 pixels; more than 268435456 are refused (--max-pixels sets the limit)"},
        {"the same with --screen", claimed(65535, 65535), {"--screen"}, "out.gif", 1, "4294836225 pixels"},
        {"--max-pixels lowers the limit",
         animation(40, 25, 2),
         {"--max-pixels", "999"},
         "out.gif",
         1,
         "is 40x25, 1000 pixels; more than 999 are refused"},
        {"--max-pixels at the size", animation(40, 25, 2), {"--max-pixels", "1000"}, "out.gif", 0, ""},
        {"a scaled output over the limit",
         animation(40, 25, 2),
         {"--scale", "2", "--max-pixels", "1000"},
         "out.gif",
         1,
         "the output picture would be 80x50, 4000 pixels; more than 1000"},
        {"WebP is at most 16383 wide",
         animation(300, 2, 1),
         {"--scale", "64"},
         "out.webp",
         1,
         "the output picture would be 19200x128; a WebP picture is at most 16383 pixels wide and high"},
        {"GIF is at most 65535 wide",
         animation(1100, 1, 1),
         {"--scale", "64"},
         "out.gif",
         1,
         "would be 70400x64; a GIF picture is at most 65535"},
        {"the screen enlarged past WebP",
         animation(16, 8, 2),
         {"--screen", "--scale", "64"},
         "out.webp",
         1,
         "would be 20480x15360; a WebP picture is at most 16383"},
        {"a sprite sheet past PNG's 31 bits",
         animation(1000, 1, 3),
         {"--sheet", "65535", "--scale", "64", "--max-pixels", "1000000000000000000"},
         "out.png",
         1,
         "the sprite sheet would be 4194240000x64; a PNG picture is at most 2147483647"},
        {"a sprite sheet over the pixel limit",
         animation(100, 100, 6),
         {"--sheet", "2", "--max-pixels", "50000"},
         "out.png",
         1,
         "the sprite sheet would be 200x300, 60000 pixels; more than 50000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        scratch_dir dir;
        write_file(dir / "in.flc", c.input);
        std::vector<std::string> args = c.options;
        args.push_back(dir / "in.flc");
        args.push_back(dir / c.output);
        const program_result r = run_program(args);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(r.out, "");
        if (c.status == 0) {
            EXPECT_EQ(r.err, "");
            EXPECT_TRUE(fs::exists(dir / c.output));
            continue;
        }
        // rfind with position 0 matches only at the start, so the message must begin with the
        // program's name.
        EXPECT_EQ(r.err.rfind("korvelin-export: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        // Only the input may remain: a refusal leaves neither an output nor a temporary file.
        EXPECT_EQ(dir.names(), std::vector<std::string>{"in.flc"});
    }
}

TEST(ExportLimits, AspectIsRefusedWithScreen) {
    scratch_dir dir;
    write_file(dir / "in.flc", animation(16, 8, 2));
    // The input itself is valid, so status 2 comes from the options alone, unlike the status 1
    // given for a picture that is too large.
    const program_result r = run_program({"--screen", "--aspect", "4:3", dir / "in.flc", dir / "out.gif"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("--aspect does not go with --screen: the screen is 320x240, already 4:3"), std::string::npos)
        << r.err;
    const program_result other = run_program({"--aspect", "16:9", dir / "in.flc", dir / "out.gif"});
    EXPECT_EQ(other.status, 2);
    EXPECT_NE(other.err.find("only 4:3 is taken, not '16:9'"), std::string::npos) << other.err;
    EXPECT_EQ(dir.names(), std::vector<std::string>{"in.flc"});
}

// The file cut a few bytes into frame record `record` (from 1).
fw::bytes cut_inside(fw::bytes file, std::uint32_t record) {
    // The scan finds where the record starts, and at() throws if there is no such record. A FLIC
    // frame header takes 16 bytes, so keeping 20 leaves the header whole and ends the file just
    // after it. In a six-frame animation record 7 is the ring frame.
    const flic_scan_result scan = flic_scan(std::span<const std::uint8_t>(file));
    file.resize(scan.records.at(record - 1).offset + 20);
    return file;
}

struct damage_case {
    const char* what;
    std::function<fw::bytes(fw::bytes)> damage;
    std::string warning;  // after "korvelin-export: PATH: "
};

TEST(ExportLimits, DamagedFilesWarnAsThePlayerDoesAndStillExport) {
    const damage_case cases[] = {
        {"cut inside frame 3", [](fw::bytes f) { return cut_inside(std::move(f), 3); },
         "file ends inside frame 3 of 6"},
        {"cut inside the ring frame", [](fw::bytes f) { return cut_inside(std::move(f), 7); },
         "file ends inside the ring frame (after frame 6)"},
        {"one byte short: a pad byte left unwritten",
         [](fw::bytes f) {
             f.pop_back();
             return f;
         },
         ""},
    };
    for (const auto& c : cases) {
        for (const char* output : {"out.gif", "out.webp", "f%d.png"}) {
            SCOPED_TRACE(std::string(c.what) + ", " + output);
            scratch_dir dir;
            write_file(dir / "in.flc", c.damage(animation(32, 20, 6)));
            const program_result r = run_program({dir / "in.flc", dir / output});
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(r.out, "");
            // The whole of stderr is compared, so a second warning, or any warning for the missing
            // pad byte, fails the case.
            EXPECT_EQ(r.err, c.warning.empty() ? "" : "korvelin-export: " + (dir / "in.flc") + ": " + c.warning + "\n");
            // The expected count comes from decoding the same cut file, because a cut frame may or
            // may not still yield a picture.
            const std::size_t decodable = decode_frames(dir / "in.flc", 6).size();
            EXPECT_GE(decodable, 1u);
            const std::string kind = output;
            if (kind == "out.gif") {
                EXPECT_EQ(read_gif(dir / output).frames.size(), decodable);
            } else if (kind == "out.webp") {
                // The WebP encoder merges a frame that repeats the one before
                // into it (a cut frame may change nothing): count the time.
                int total_ms = 0;
                // The animation's speed is 5 ms a frame, so six frames must add up to 30 ms even
                // if the encoder stored fewer images.
                for (const int ms : read_webp(dir / output).durations_ms) total_ms += ms;
                EXPECT_EQ(total_ms, static_cast<int>(decodable) * 5);
            } else {
                // One PNG for each frame, plus in.flc itself.
                EXPECT_EQ(dir.names().size(), decodable + 1);
            }
        }
    }
}

// A full disk: a small file system of its own, in a mount namespace of the
// test's child (where user namespaces are allowed). The child runs the
// exporter onto it and lists what is left there for the test.
struct disk_case {
    const char* what;
    // A trailing -o marks the batch case, where the output pattern follows the option and the
    // inputs come last.
    std::vector<std::string> options;
    const char* output;
};

TEST(ExportLimits, AFullDiskStopsWithAClearMessageAndLeavesNothing) {
    const disk_case cases[] = {
        {"GIF", {}, "out.gif"},
        {"WebP", {}, "out.webp"},
        {"PNG sequence", {"--threads", "3"}, "f%04d.png"},
        {"sprite sheet", {"--sheet", "4"}, "sheet.png"},
        {"a batch, one at a time", {"-j", "1", "-o"}, "{name}.gif"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        scratch_dir dir;
        fs::create_directory(dir.path() / "disk");
        // Noise compresses badly: far more than the disk holds.
        fw::animation_options o;
        o.width = 320;
        o.height = 200;
        std::vector<fw::animation_frame> frames(8);
        std::uint32_t seed = 1;
        for (auto& f : frames) {
            f.image.resize(std::size_t{320} * 200);
            // The seed is updated in place and runs on from frame to frame, so no frame repeats
            // the one before and cropping saves next to nothing.
            for (auto& p : f.image) p = static_cast<std::uint8_t>((seed = seed * 1103515245u + 12345u) >> 24);
            // i * 4 wraps at 256, so the palette repeats after 64 entries and a pixel carries
            // about 6 bits. That is still some 48,000 bytes a frame and 384,000 for eight, against
            // a disk of 98,304.
            for (std::size_t i = 0; i < f.colors.size(); ++i) f.colors[i] = static_cast<std::uint8_t>(i * 4);
        }
        write_file(dir / "in.flc", fw::write_animation(o, frames));
        std::vector<std::string> args = c.options;
        const bool batch = !args.empty() && args.back() == "-o";
        args.push_back(dir / ("disk/" + std::string(c.output)));
        args.push_back(dir / "in.flc");
        if (batch) args.push_back(dir / "in.flc");  // a second input that never starts: the disk is full
        if (batch) args.back() = dir / "in2.flc", fs::copy_file(dir / "in.flc", dir / "in2.flc");
        // A single export takes the input first, so the last two are swapped to give options,
        // in.flc, output. A batch stays as built: -j 1 -o pattern in.flc in2.flc.
        if (!batch) std::swap(args[args.size() - 1], args[args.size() - 2]);

        // Namespaces and mounts belong to a process, so the child takes them on and the test
        // runner keeps its own view of the file system.
        const pid_t pid = ::fork();
        if (pid == 0) {
            // The ids are read before unshare, because in the new user namespace they have no
            // mapping yet and would read as the overflow id.
            const uid_t uid = ::getuid();
            const gid_t gid = ::getgid();
            // The new user namespace is what lets an ordinary user mount anything. Exit status 77
            // tells the parent to skip the test where the system does not allow it.
            if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) ::_exit(77);
            // The text goes out in one write call, since the kernel accepts only a single write to
            // an id map.
            auto put = [](const char* file, const std::string& text) {
                const int fd = ::open(file, O_WRONLY);
                const bool ok = fd >= 0 && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
                if (fd >= 0) ::close(fd);
                return ok;
            };
            // An unprivileged process may write gid_map only after setgroups is denied, so this
            // comes first. Its result needs no check: if it mattered, the gid_map write fails and
            // the child exits with 77.
            put("/proc/self/setgroups", "deny");
            if (!put("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1\n") ||
                !put("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1\n"))
                ::_exit(77);
            // Without this, a shared root mount would pass the tmpfs on to the parent's namespace.
            if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) ::_exit(77);
            if (::mount("tmpfs", (dir / "disk").c_str(), "tmpfs", 0, "size=96k") != 0) ::_exit(77);
            // The exporter's stdout and stderr go to the scratch directory outside the small disk,
            // so its messages can still be written once that disk is full.
            const pid_t exporter = start_export(args, dir / "out", dir / "err");
            {
                // The inner block closes both streams before _Exit, which runs no destructors and
                // would lose the buffered text.
                std::ofstream status(dir / "status");
                // Waiting here comes before the listing, so the listing shows what the exporter
                // left at its end, not files still in use.
                status << wait_program(exporter);
                std::ofstream left(dir / "left");
                for (const auto& e : fs::directory_iterator(dir / "disk")) left << e.path().filename().string() << "\n";
            }
            // _Exit keeps the child from returning into the test runner and from running the
            // destructor of `dir`, which the parent still needs.
            std::_Exit(0);
        }
        int child = 0;
        ::waitpid(pid, &child, 0);
        if (WIFEXITED(child) && WEXITSTATUS(child) == 77) GTEST_SKIP() << "no mount namespace for a small disk here";
        ASSERT_TRUE(WIFEXITED(child) && WEXITSTATUS(child) == 0);
        EXPECT_EQ(read_text(dir / "status"), "1");
        const std::string err = read_text(dir / "err"), out = read_text(dir / "out");
        if (batch) {
            // A batch reports on stdout. Both inputs count as refused: the first ran out of space
            // and the second was not started.
            EXPECT_EQ(out.substr(0, out.find('\n')), "converted 0, damaged 0 (exported with warnings), refused 2");
            EXPECT_NE(out.find("No space left on device"), std::string::npos) << out;
            EXPECT_NE(out.find((dir / "in2.flc") + ": not exported: the disk is full"), std::string::npos) << out;
        } else {
            EXPECT_EQ(err.rfind("korvelin-export: cannot write '" + (dir / "disk/"), 0), 0u) << err;
            EXPECT_NE(err.find("': No space left on device\n"), std::string::npos) << err;
        }
        // The child's listing has a line for each file, so empty text means an empty disk. The
        // parent cannot look for itself, as the tmpfs is mounted only in the child's namespace.
        EXPECT_EQ(read_text(dir / "left"), "") << "every temporary file removed";
    }
}

}  // namespace
