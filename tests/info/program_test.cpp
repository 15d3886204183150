// korvelin-info run as users run it: every corpus file, two reports checked
// in full, files it cannot decode, usage, and the JSON against its schema.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "tests/info/support.h"
#include "tests/support/corpus.h"
#include "tests/support/indexed_png.h"
#include "tools/flicwriter/flic_writer.h"

namespace fw = flicwriter;
using namespace info_test;
using nlohmann::json;

namespace {

const std::string corpus = KORVELIN_CORPUS_DIR;

// With the error code passed in, a missing directory gives an empty list instead of an exception,
// and callers test for that. Directory order is unspecified, so the names are sorted to give the
// same order on every run.
std::vector<std::string> corpus_names() {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(corpus + "/files", ec)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// References sit in a directory named after the whole file name, extension included. A missing or
// malformed manifest makes the parse throw, which fails the test.
json manifest(const std::string& name) {
    std::ifstream f(corpus + "/refs/" + name + "/manifest.json");
    return json::parse(f);
}

// Pixels that differ between two reference frames (1-based; frame 0 is the
// cleared buffer the decoder starts from).
std::uint64_t changed(const std::string& name, int a, int b, int width, int height) {
    // Frame 0 has no file and is made here as width x height zeros. Frame 7 is read from
    // ref/0007.png. A failed read is recorded as a failure but does not stop the comparison.
    const auto load = [&](int k) {
        if (k == 0) return std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height, 0);
        char file[32];
        std::snprintf(file, sizeof file, "/%04d.png", k);
        const indexed_png png = read_indexed_png(corpus + "/refs/" + name + "/ref" + file);
        EXPECT_EQ(png.error, "") << name << file;
        return png.indices;
    };
    const auto x = load(a), y = load(b);
    std::uint64_t n = 0;
    // Both sizes bound the loop, so a reference that could not be read, already reported by load,
    // is not indexed past its end.
    for (std::size_t i = 0; i < x.size() && i < y.size(); ++i) n += x[i] != y[i] ? 1 : 0;
    return n;
}

// All files go through a single run, and entry i of the report is taken to belong to argument i.
// The checks therefore also hold the program to reporting files in the order they were given.
TEST(Corpus, EveryFileIsReadAndAgreesWithItsManifestAndReferences) {
    const std::vector<std::string> names = corpus_names();
    if (names.empty()) KORVELIN_SKIP_WITHOUT_CORPUS("no corpus at " + corpus);
    std::vector<std::string> args{"--json", "--frames"};
    for (const auto& n : names) args.emplace_back(corpus + "/files/").append(n);
    const result r = run_info(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(schema_errors(r.out), "");
    const json doc = json::parse(r.out);
    // Fatal, because the loop below indexes the report by position in names.
    ASSERT_EQ(doc["files"].size(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(names[i]);
        const json& f = doc["files"][i];
        const json m = manifest(names[i]);
        EXPECT_EQ(f["read"], true);
        EXPECT_EQ(f["kind"], m["magic"] == "FLI" ? "fli" : "flc");
        EXPECT_EQ(f["size"], m["bytes"]);
        EXPECT_EQ(f["header"]["width"], m["width"]);
        EXPECT_EQ(f["header"]["height"], m["height"]);
        EXPECT_EQ(f["header"]["frames"], m["frames"]);
        EXPECT_EQ(f["speed"]["raw"], m["speed"]);
        EXPECT_EQ(f["speed"]["delay_ms"], m["delay_ms"]);
        EXPECT_EQ(f["frame_records"], m["frame_records"]);
        EXPECT_EQ(f["ring_frame"]["present"], true);
        EXPECT_EQ(f["ring_frame"]["leads_back"], true);
        // Chunks by type, as the manifest counts them.
        std::map<std::string, int> chunks;
        // A chunk type without a name is null in the JSON, and converting null to a string would
        // throw, so such chunks are counted under "?".
        for (const json& frame : f["frames"])
            for (const json& c : frame["chunks"]) ++chunks[c["name"].is_null() ? "?" : c["name"].get<std::string>()];
        // Looking up a type the report never showed inserts 0, so a chunk the program missed fails
        // as 0 against the manifest's count.
        for (const auto& [type, count] : m["chunks"].items()) EXPECT_EQ(chunks[type], count.get<int>()) << type;
        // Pixels changed per frame, against the references: record k after
        // frame k - 1, the ring frame after the last frame, back to frame 1.
        const int frames = m["frames"], width = m["width"], height = m["height"];
        // With 12 frames, k = 1 compares the zero buffer with reference 1, k = 12 compares 11 with
        // 12, and k = 13, the ring, compares 12 with 1. No thirteenth reference is needed.
        for (int k = 1; k <= frames + 1; ++k) {
            const json& frame = f["frames"][k - 1];
            const std::uint64_t expected =
                k <= frames ? changed(names[i], k - 1, k, width, height) : changed(names[i], frames, 1, width, height);
            EXPECT_EQ(frame["pixels_changed"].get<std::uint64_t>(), expected) << "record " << k;
        }
        // The player shows each frame for at least its delay.
        EXPECT_GE(f["loop"]["player_ns"].get<std::int64_t>(),
                  std::int64_t{frames} * m["delay_ms"].get<std::int64_t>() * 1'000'000);
    }
}

// A report checked line by line: the header's facts, the frame records, and
// the player's time on the virtual clock.
TEST(Report, TextOfAnFlcInFull) {
    const std::string path = corpus + "/files/tiny_3x2.flc";
    if (!fs::exists(path)) KORVELIN_SKIP_WITHOUT_CORPUS("no corpus at " + corpus);
    const result r = run_info({"--frames", path});
    ASSERT_EQ(r.status, 0) << r.err;
    // The literal starts with the colon that follows the path. Its numbers hang together: record 1
    // takes 16 + 778 + 16 = 810 bytes, so record 2 starts at 128 + 810 = 938, and the ring frame
    // ends at 2130 + 816 = 2946, the file size.
    EXPECT_EQ(r.out, path + R"(:
  type: FLC (magic 0xAF12)
  size: 2946 bytes (header: 2946)
  frames: 12 (13 frame records found, the ring frame included)
  picture: 3x2, depth 8
  speed: 100 (ms), a frame every 100 ms
  first frame: 128 (header offset 80)
  second frame: 938 (found by walking; header offset 84: 938)
  prefix chunk: no
  ring frame: yes, leads back to frame 1
  loop: 1200 ms as the header says (12 x 100 ms); 1239.3 ms as the player shows it
  frame 1: offset 128, 810 bytes; chunks: COLOR_256 778, BYTE_RUN 16; palette: 255 entries changed; pixels changed: 4
  frame 2: offset 938, 38 bytes; chunks: DELTA_FLI 22; palette: unchanged; pixels changed: 6
  frame 3: offset 976, 38 bytes; chunks: DELTA_FLI 22; palette: unchanged; pixels changed: 6
  frame 4: offset 1014, 38 bytes; chunks: DELTA_FLI 22; palette: unchanged; pixels changed: 6
  frame 5: offset 1052, 38 bytes; chunks: DELTA_FLI 22; palette: unchanged; pixels changed: 6
  frame 6: offset 1090, 36 bytes; chunks: DELTA_FLI 20; palette: unchanged; pixels changed: 4
  frame 7: offset 1126, 814 bytes; chunks: COLOR_256 778, DELTA_FLI 20; palette: 256 entries changed; pixels changed: 3
  frame 8: offset 1940, 38 bytes; chunks: DELTA_FLI 22; palette: unchanged; pixels changed: 6
  frame 9: offset 1978, 38 bytes; chunks: DELTA_FLI 22; palette: unchanged; pixels changed: 6
  frame 10: offset 2016, 38 bytes; chunks: DELTA_FLI 22; palette: unchanged; pixels changed: 5
  frame 11: offset 2054, 38 bytes; chunks: DELTA_FLI 22; palette: unchanged; pixels changed: 6
  frame 12: offset 2092, 38 bytes; chunks: DELTA_FLI 22; palette: unchanged; pixels changed: 6
  ring frame (record 13): offset 2130, 816 bytes; chunks: COLOR_256 778, DELTA_FLI 22; palette: 256 entries changed; pixels changed: 6
  warnings: none
)");
}

// Without --frames the report has no array of frame records. The comparison is between parsed
// values, so key order and spacing are free, but an extra or missing key fails.
TEST(Report, JsonOfAnFliInFull) {
    const std::string path = corpus + "/files/blackcopy_64x48.fli";
    if (!fs::exists(path)) KORVELIN_SKIP_WITHOUT_CORPUS("no corpus at " + corpus);
    const result r = run_info({"--json", path});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(schema_errors(r.out), "");
    // The J delimiter is needed because the description contains a parenthesis followed by a
    // quote, which would end a plain raw string. The path is spliced in unescaped, so it must hold
    // no quote or backslash. Magic 44817 is 0xAF11, and speed 7 in 1/70 s is 100 ms, hence 12 x
    // 100 = 1200 for the header's loop.
    const json expected = json::parse(R"J({
  "version": 1, "program": "korvelin-info", "program_version": ")J" KORVELIN_VERSION R"J(",
  "files": [{
    "path": ")J" + path + R"J(", "read": true, "kind": "fli", "description": "FLI (magic 0xAF11)",
    "size": 16886, "magic": 44817,
    "header": {"size": 16886, "frames": 12, "width": 64, "height": 48, "depth": 8, "flags": 0, "speed": 7,
               "created": 0, "creator": 0, "updated": 0, "updater": 0, "aspect_x": 0, "aspect_y": 0,
               "first_frame": 0, "second_frame": 0},
    "speed": {"raw": 7, "unit": "1/70 s", "delay_ms": 100},
    "frame_records": 13, "first_frame": 128, "second_frame": 2512, "prefix_chunk": false,
    "ring_frame": {"present": true, "leads_back": true},
    "loop": {"header_ms": 1200, "player_ms": 1339.741807, "player_ns": 1339741807},
    "decoded": true,
    "warnings": []
}]
})J");
    json got = json::parse(r.out);
    EXPECT_EQ(got, expected) << got.dump(2);
}

// A header with no records behind it: size and first_frame are both 128, the end of the header.
// Callers vary magic and depth alone, so those decide how the file is described.
fw::bytes header_only(std::uint16_t magic, std::uint16_t depth) {
    fw::header_fields h;
    h.magic = magic;
    h.depth = depth;
    h.width = 8;
    h.height = 8;
    h.frames = 1;
    h.size = 128;
    h.first_frame = 128;
    return fw::make_header(h);
}

TEST(Program, FilesItCannotDecodeAreNamedAndCountAsNotRead) {
    scratch_dir dir;
    struct not_read {
        const char* name;
        fw::bytes bytes;
        const char* type;
    };
    // The word at offset 4 is read low byte first: 's' is 0x73 and 'o' is 0x6F, giving the 0x6F73
    // expected below.
    const std::string text =
        "VR  some notes, not an animation, but long enough to hold a header of 128 bytes: "
        "...............................................";
    // Kept in a variable because the short case takes two iterators from it, and they must come
    // from the same container. Magic and depth are ones the program decodes, leaving the length as
    // the reason for refusal.
    const fw::bytes flc_header = header_only(FLIC_MAGIC_FLC, 8);
    const not_read cases[] = {
        {"hi.flc", header_only(FLIC_MAGIC_FLC, 16),
         "FLH (FLC with 16 bits per pixel) (magic 0xAF12); only 8 bits per pixel are decoded"},
        {"true.flc", header_only(FLIC_MAGIC_FLC, 24),
         "FLT (FLC with 24 bits per pixel) (magic 0xAF12); only 8 bits per pixel are decoded"},
        {"deep.fli", header_only(FLIC_MAGIC_FLI, 4),
         "FLI with 4 bits per pixel (magic 0xAF11); only 8 bits per pixel are decoded"},
        {"x.flx", header_only(0xAF44, 8), "FLX (magic 0xAF44); not decoded"},
        {"notes.flc", fw::bytes(text.begin(), text.end()), "not a FLIC file (the word at offset 4 is 0x6F73)"},
        {"short.flc", fw::bytes(flc_header.begin(), flc_header.begin() + 40),
         "not a FLIC file: a FLIC magic (0xAF12), but only 40 bytes, less than the 128-byte header"},
        {"empty.flc", {}, "not a FLIC file (only 0 bytes)"},
    };
    for (const not_read& c : cases) {
        SCOPED_TRACE(c.name);
        // The files stay in place after the loop; hi.flc is used again in the mixed run.
        write_file(dir / c.name, c.bytes);
        const result r = run_info({dir / c.name});
        EXPECT_EQ(r.status, 1);
        // The indent before and the newline after make this match a whole line, so extra words
        // after the description would fail.
        EXPECT_NE(r.out.find("  type: " + std::string(c.type) + "\n"), std::string::npos) << r.out;
        const result j = run_info({"--json", dir / c.name});
        EXPECT_EQ(j.status, 1);
        EXPECT_EQ(schema_errors(j.out), "");
        EXPECT_EQ(json::parse(j.out)["files"][0]["read"], false);
    }
    // One good file among them does not change the status; a missing one is said on standard error.
    fw::animation_options o;
    o.width = 4;
    o.height = 2;
    std::vector<fw::animation_frame> frames(2);
    // Each image needs width x height = 4 x 2 = 8 pixels.
    for (auto& f : frames) f.image.assign(8, 1);
    write_file(dir / "good.flc", fw::write_animation(o, frames));
    // Run alone first, to show that the status 1 of the mixed run comes from the other two files.
    EXPECT_EQ(run_info({dir / "good.flc"}).status, 0);
    // The exact match on standard error also shows that hi.flc, which exists but cannot be
    // decoded, adds nothing there.
    const result mixed = run_info({dir / "good.flc", dir / "missing.flc", dir / "hi.flc"});
    EXPECT_EQ(mixed.status, 1);
    EXPECT_EQ(mixed.err, "korvelin-info: " + (dir / "missing.flc") + ": No such file or directory\n");
    // An empty name stands for the directory itself, which fails as a path that exists but is not
    // a file. In JSON the reason goes in the entry's error field.
    const result folder = run_info({"--json", dir / ""});
    EXPECT_EQ(folder.status, 1);
    EXPECT_EQ(json::parse(folder.out)["files"][0]["error"], "Is a directory");
}

// Status 2 is for wrong usage, which keeps it apart from the 1 given when a file is not read.
TEST(Program, UsageHelpAndVersion) {
    const result none = run_info({});
    EXPECT_EQ(none.status, 2);
    EXPECT_NE(none.err.find("Try 'korvelin-info --help'"), std::string::npos) << none.err;
    EXPECT_EQ(run_info({"--colour", "a.flc"}).status, 2);
    const result help = run_info({"--help"});
    EXPECT_EQ(help.status, 0);
    // Only these words are required, so the help text can be reworded around them.
    for (const char* word : {"--frames", "--json", "--no-play", "Exit status"})
        EXPECT_NE(help.out.find(word), std::string::npos) << word;
    const result version = run_info({"--version"});
    EXPECT_EQ(version.status, 0);
    // The macro is a string literal joined at compile time, so a new version number needs no edit
    // here.
    EXPECT_EQ(version.out, "korvelin-info " KORVELIN_VERSION "\n");
}

}  // namespace
