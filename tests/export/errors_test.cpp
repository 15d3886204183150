// Every way an export can fail: its message, its status, and nothing left
// behind (no output, no temporary file, nothing written over).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <sstream>

#include "tests/export/support.h"
#include "tools/export/export.h"
#include "tools/export/output_file.h"

namespace {

using namespace export_test;

// A good file, for cases whose failure must come from something other than the input. Its default
// of 4 frames matters to the sequence cases, which need frames 2 and 3 to exist.
fw::bytes small_flc(std::uint16_t w = 16, std::uint16_t h = 8, int frames = 4) {
    fw::animation_options o;
    o.width = w;
    o.height = h;
    o.speed = 50;
    return fw::write_animation(o, moving_block(w, h, frames, 2, 0));
}

// Reads in binary, so the comparison is byte for byte. A file that cannot be opened gives an empty
// string, not an error.
std::string contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// For messages that name one numbered file of a sequence, where the output pattern itself would
// not match.
std::string beside(const std::string& file, const std::string& name) {
    return (fs::path(file).parent_path() / name).string();
}

struct paths {
    std::string input, output;
    // Left out by most cases, which then run without a frame limit; only the --frames 0 case sets
    // it.
    std::optional<std::uint64_t> frames = std::nullopt;
};

// One failure: `setup` fills a fresh folder and returns the paths to use. `message` is a function
// because the expected text contains those paths, which are known only after the scratch folder
// has been made.
struct error_case {
    const char* what;
    std::function<paths(const scratch_dir&)> setup;
    // 1 when a file cannot be read, decoded or written, 2 when the output name or an option is
    // itself wrong.
    int status;
    std::function<std::string(const paths&)> message;
};

// Calls the export in this process, once per case, and compares the thrown failure's status and
// whole message. Each case then checks that the folder has the same names as before and that a
// regular input has the same bytes.
TEST(ExportErrors, MessageStatusAndNothingLeftBehind) {
    const error_case cases[] = {
        {"missing input",
         [](const scratch_dir& d) {
             // none.flc is deliberately not created.
             return paths{d / "none.flc", d / "out.gif"};
         },
         1, [](const paths& p) { return "cannot read '" + p.input + "': No such file or directory"; }},
        {"input is a folder",
         [](const scratch_dir& d) {
             return paths{d.path().string(), d / "out.gif"};
         },
         1, [](const paths& p) { return "cannot read '" + p.input + "': Is a directory"; }},
        {"input is a pipe",
         [](const scratch_dir& d) {
             ::mkfifo((d / "pipe.flc").c_str(), 0600);
             return paths{d / "pipe.flc", d / "out.gif"};
         },
         1, [](const paths& p) { return "cannot read '" + p.input + "': not a regular file"; }},
        {"a text file",
         [](const scratch_dir& d) {
             write_file(d / "notes.flc", fw::bytes(300, 'x'));
             return paths{d / "notes.flc", d / "out.gif"};
         },
         1, [](const paths& p) { return "'" + p.input + "' is not a FLI or FLC file"; }},
        {"shorter than a FLIC header",
         [](const scratch_dir& d) {
             fw::bytes b = small_flc();
             // A FLIC header is 128 bytes, so 100 bytes of a good file end inside it.
             b.resize(100);
             write_file(d / "short.flc", b);
             return paths{d / "short.flc", d / "%d.png"};
         },
         1, [](const paths& p) { return "'" + p.input + "' is not a FLI or FLC file"; }},
        {"16 bits per pixel",
         [](const scratch_dir& d) {
             fw::flic_file f;
             // Everything but the depth is acceptable, so the refusal can only be about the 16
             // bits per pixel.
             f.header.width = 4, f.header.height = 4, f.header.frames = 1, f.header.depth = 16;
             f.add_frame(std::vector<fw::bytes>{});
             write_file(d / "deep.flc", f.build());
             return paths{d / "deep.flc", d / "out.gif"};
         },
         1,
         [](const paths& p) {
             return "'" + p.input + "' has 16 bits per pixel; only 8-bit FLI and FLC files can be exported";
         }},
        {"no frame record can be read",
         [](const scratch_dir& d) {
             fw::flic_file f;
             // The 4x4 size is valid, which keeps this case apart from the empty picture below:
             // here the frames are what cannot be had.
             f.header.width = 4, f.header.height = 4, f.header.frames = 2;
             f.header.first_frame = 0;
             f.add_frame(std::vector<fw::bytes>{});
             write_file(d / "empty.flc", f.build());
             return paths{d / "empty.flc", d / "out.gif"};
         },
         1, [](const paths& p) { return "no frame of '" + p.input + "' can be decoded"; }},
        {"a picture of width 0",
         [](const scratch_dir& d) {
             fw::flic_file f;
             // One zero side is enough to make the picture empty, and the message shows both: 0x4.
             f.header.width = 0, f.header.height = 4, f.header.frames = 1;
             f.add_frame(std::vector<fw::bytes>{});
             write_file(d / "thin.flc", f.build());
             return paths{d / "thin.flc", d / "%d.png"};
         },
         1, [](const paths& p) { return "'" + p.input + "' has an empty picture (0x4)"; }},
        {"output folder missing",
         [](const scratch_dir& d) {
             write_file(d / "a.flc", small_flc());
             return paths{d / "a.flc", d / "no/such/out.gif"};
         },
         1, [](const paths& p) { return "cannot write '" + p.output + "': No such file or directory"; }},
        {"PNG folder missing",
         [](const scratch_dir& d) {
             write_file(d / "a.flc", small_flc());
             return paths{d / "a.flc", d / "no/%03d.png"};
         },
         1,
         [](const paths& p) {
             // The message names the first file that would be written, not the pattern: frame 1
             // through %03d is 001.png.
             return "cannot write '" + beside(p.input, "no/001.png") + "': No such file or directory";
         }},
        {"output is a folder",
         [](const scratch_dir& d) {
             write_file(d / "a.flc", small_flc());
             fs::create_directory(d.path() / "out.gif");
             return paths{d / "a.flc", d / "out.gif"};
         },
         1, [](const paths& p) { return "cannot write '" + p.output + "': Is a directory"; }},
        {"output is the input",
         [](const scratch_dir& d) {
             // FLIC data under a .gif name: the input is judged by its contents, and the same name
             // is also valid as an output, so the refusal comes from the two being one file.
             write_file(d / "anim.gif", small_flc());
             return paths{d / "anim.gif", d / "anim.gif"};
         },
         1, [](const paths& p) { return "output '" + p.output + "' is the input file; it is never written over"; }},
        {"output is the input under another name",
         [](const scratch_dir& d) {
             write_file(d / "a.flc", small_flc());
             // A hard link gives one file two names, so comparing the path strings would not
             // reveal that the output is the input.
             fs::create_hard_link(d.path() / "a.flc", d.path() / "same.gif");
             return paths{d / "a.flc", d / "same.gif"};
         },
         1, [](const paths& p) { return "output '" + p.output + "' is the input file; it is never written over"; }},
        {"frame 3 of a sequence would be the input",
         [](const scratch_dir& d) {
             // The pattern gives 1.png, 2.png, 3.png and 4.png, and the third is the input. The
             // check on names below also requires that 1.png and 2.png are not left behind.
             write_file(d / "3.png", small_flc());
             return paths{d / "3.png", d / "%d.png"};
         },
         1, [](const paths& p) { return "output '" + p.input + "' is the input file; it is never written over"; }},
        {"frame 2 of a sequence meets a folder; the older frame 1 stays as it was",
         [](const scratch_dir& d) {
             write_file(d / "a.flc", small_flc());
             // Frame 1 could replace this file, but frame 2 cannot be written over a folder. The
             // old contents must survive, so no frame may be moved into place before the whole
             // sequence is known to work.
             write_file(d / "f01.png", fw::bytes{'o', 'l', 'd'});
             fs::create_directory(d.path() / "f02.png");
             return paths{d / "a.flc", d / "f%02d.png"};
         },
         1, [](const paths& p) { return "cannot write '" + beside(p.input, "f02.png") + "': Is a directory"; }},
        {"a name that is neither .gif nor a sequence",
         [](const scratch_dir& d) {
             write_file(d / "a.flc", small_flc());
             // A .png name needs a frame-number field, since a single PNG cannot hold the
             // animation's frames.
             return paths{d / "a.flc", d / "out.png"};
         },
         2,
         [](const paths& p) {
             return "output name '" + p.output +
                    "' neither ends in .gif or .webp nor holds a frame-number field such as %04d";
         }},
        {"an unknown % sequence",
         [](const scratch_dir& d) {
             write_file(d / "a.flc", small_flc());
             return paths{d / "a.flc", d / "%s.png"};
         },
         2,
         [](const paths& p) {
             return "output name '" + p.output +
                    "': unknown % sequence (the frame-number field is %d or %0Nd; %% is a % sign)";
         }},
        {"--frames 0",
         [](const scratch_dir& d) {
             write_file(d / "a.flc", small_flc());
             // Zero is given explicitly, which differs from leaving the option out: an absent
             // value is no error.
             return paths{d / "a.flc", d / "out.gif", 0};
         },
         2, [](const paths&) { return std::string("--frames must be at least 1"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        scratch_dir dir;
        const paths p = c.setup(dir);
        // Taken after setup, so the files the case made itself are part of the expected state.
        const auto before = dir.names();
        // A pipe is not opened: that would wait for a writer.
        const bool regular = fs::is_regular_file(p.input);
        // For a folder, a pipe or a missing input there are no bytes to compare, and the later
        // check is skipped as well.
        const std::string input_bytes = regular ? contents(p.input) : "";
        korvelin_export::options opts;
        opts.input = p.input;
        opts.output = p.output;
        opts.frames = p.frames;
        try {
            korvelin_export::run(opts);
            // Reached only if run() returns without throwing, which is wrong for every case in the
            // table.
            ADD_FAILURE() << "the export succeeded";
        } catch (const korvelin_export::failure& f) {
            EXPECT_EQ(f.status, c.status);
            EXPECT_EQ(std::string(f.what()), c.message(p));
        }
        // Catches leftover temporary files as well as outputs, because both would add a name.
        EXPECT_EQ(dir.names(), before) << "the folder's names changed";
        if (regular) {
            EXPECT_EQ(contents(p.input), input_bytes) << "the input changed";
        }
        // Only the case with the older frame 1 creates f01.png. The names alone would not show
        // that it had been replaced, so its contents are read.
        if (fs::exists(dir.path() / "f01.png")) {
            EXPECT_EQ(contents(dir / "f01.png"), "old") << "f01.png was written over";
        }
    }
}

}  // namespace

namespace {

// Covers an abrupt end, where destructors cannot be relied on: remove_all_temporaries must find
// every open output_file by itself.
TEST(ExportErrors, EndingAtOnceRemovesEveryTemporaryFile) {
    export_test::scratch_dir dir;
    {
        korvelin_export::output_file gif(dir / "a.gif");
        korvelin_export::output_file png(dir / "0001.png");
        std::fputs("half", gif.stream());
        // Constructing an output_file already creates its temporary file, before anything is
        // written or committed.
        ASSERT_EQ(dir.names().size(), 2u) << "both temporary files are there";
        // Both objects are still alive here and are destroyed at the end of the block, after their
        // files have gone.
        korvelin_export::remove_all_temporaries();
        EXPECT_EQ(dir.names(), std::vector<std::string>{});
    }
    // Files renamed into place are not temporaries any more.
    korvelin_export::output_file done(dir / "b.gif");
    // The commit gives the file its final name, and a later clean-up must leave it alone.
    done.commit();
    korvelin_export::remove_all_temporaries();
    EXPECT_EQ(dir.names(), std::vector<std::string>{"b.gif"});
}

}  // namespace

namespace {

struct long_name_case {
    const char* what;
    std::string output;  // in the scratch folder
    // The name expected in the folder, which for a sequence has the number filled in.
    std::string written;
};

TEST(ExportErrors, NamesAsLongAsAFolderAllowsAreWritten) {
    // 255 bytes is the longest name a folder takes; the temporary file beside
    // it must not need a longer one.
    const std::string gif = std::string(251, 'g') + ".gif";
    // 247 letters and the four digits of "0001" make 251 bytes. The pattern has no extension; its
    // number field alone makes it a PNG sequence.
    const std::string png_stem(247, 'p');
    const long_name_case cases[] = {
        {"GIF", gif, gif},
        {"PNG sequence", png_stem + "%04d", png_stem + "0001"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        export_test::scratch_dir dir;
        export_test::fw::animation_options o;
        o.width = 8;
        o.height = 4;
        export_test::write_file(dir / "a.flc",
                                export_test::fw::write_animation(o, export_test::moving_block(8, 4, 1, 1, 0)));
        korvelin_export::options opts;
        opts.input = dir / "a.flc";
        opts.output = dir / c.output;
        try {
            // A failure is recorded with its message instead of ending the test, so the other case
            // still runs.
            korvelin_export::run(opts);
        } catch (const korvelin_export::failure& f) {
            ADD_FAILURE() << f.what();
        }
        // The exact list shows both that the long name was written in full and that no temporary
        // file remains beside it.
        EXPECT_EQ(dir.names(), (std::vector<std::string>{"a.flc", c.written}));
    }
}

}  // namespace
