// Real files and files from independent encoders, each frame compared with a
// reference image and palette from independent decoders.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "tests/flic/support.h"
#include "tests/support/case_name.h"
#include "tests/support/corpus.h"
#include "tests/support/indexed_png.h"

namespace fs = std::filesystem;
using namespace flic_test;

namespace {

// Plays each corpus animation from its file and checks every frame's pixels and palette against
// reference PNGs. The directory names under refs become the test parameters, and each directory's
// manifest gives the input file, frame count, delay and palette tolerance. One test walks the
// frames in order, then steps through the ring frame and on to frame 2 to prove that the loop
// joins up. The decoder keeps its position and size in the global flic_state, so only one file can
// be played at a time.
const fs::path corpus_dir{KORVELIN_CORPUS_DIR};

std::vector<std::string> corpus_names() {
    std::vector<std::string> names;
    std::error_code ec;
    // With the error code passed, a missing directory gives an empty list instead of an exception.
    for (const auto& e : fs::directory_iterator(corpus_dir / "refs", ec)) names.push_back(e.path().filename());
    // Directory order is unspecified; sorting keeps the test order the same from run to run.
    std::sort(names.begin(), names.end());
    return names;
}

// Compares the decoder's buffers with a reference; empty when they agree.
std::string compare(const opened& o, const indexed_png& ref, int low_bits_ignored) {
    std::ostringstream out;
    // Sizes are compared first because the pixel comparison below takes both pictures to have the
    // same row width.
    if (ref.width != flic_state.width || ref.height != flic_state.height) {
        out << "reference is " << ref.width << "x" << ref.height;
        return out.str();
    }
    std::string d = first_difference(o.image->view(), ref.indices, flic_state.width);
    if (!d.empty()) return d;
    // Clears the low bits on both sides before comparing. With 2 bits ignored the mask is 0xFC, so
    // 252 and 255 agree while 251 and 252 do not; with 0, all eight bits count.
    const std::uint8_t mask = static_cast<std::uint8_t>(0xFF << low_bits_ignored);
    static const char* const component[] = {"red", "green", "blue"};
    for (int i = 0; i < 768; ++i) {
        const std::uint8_t got = o.palette->data()[i];
        if ((got & mask) != (ref.palette[i] & mask)) {
            out << "palette entry " << i / 3 << " " << component[i % 3] << ": got " << int(got) << ", want "
                << int(ref.palette[i]);
            return out.str();
        }
    }
    return {};
}

class Corpus : public testing::TestWithParam<std::string> {};

TEST_P(Corpus, EveryFrameMatchesItsReferenceAndTheRingFrameShowsFrame1) {
    // This is the placeholder from params(), not a directory name.
    if (GetParam() == "absent")
        KORVELIN_SKIP_WITHOUT_CORPUS("no test corpus at " << corpus_dir << " (it is not part of the repository)");
    const fs::path refs = corpus_dir / "refs" / GetParam();
    std::ifstream manifest_file(refs / "manifest.json");
    ASSERT_TRUE(manifest_file) << "no manifest in " << refs;
    const nlohmann::json manifest = nlohmann::json::parse(manifest_file);
    const fs::path input = corpus_dir / manifest.at("input").get<std::string>();
    const int frames = manifest.at("frames").get<int>();
    // Optional in the manifest, unlike the keys read with at(), which throws when one is missing.
    const int low_bits = manifest.value("palette_low_bits_ignored", 0);

    // Read from the file itself, as the player reads it.
    opened o(opened::path{input.string()});
    ASSERT_TRUE(o.file) << "cannot open " << input;
    ASSERT_EQ(o.open_result, 0) << input;
    EXPECT_EQ(flic_state.frames, frames);
    EXPECT_EQ(flic_state.delay_ms, manifest.at("delay_ms").get<std::uint32_t>());

    char name[32];
    for (int frame = 1; frame <= frames; ++frame) {
        // Frames build on the buffers left by the one before, so the test stops at the first
        // failure; later differences would only be its consequences.
        ASSERT_EQ(o.next(), 0) << "frame " << frame << " could not be read";
        std::snprintf(name, sizeof name, "ref/%04d.png", frame);
        const indexed_png ref = read_indexed_png(refs / name);
        ASSERT_TRUE(ref.error.empty()) << ref.error;
        const std::string diff = compare(o, ref, low_bits);
        ASSERT_TRUE(diff.empty()) << GetParam() << " frame " << frame << ": " << diff;
    }
    // The ring frame turns the last image back into the first, and the walk
    // goes on with frame 2.
    const indexed_png first = read_indexed_png(refs / "ref/0001.png");
    ASSERT_EQ(o.next(), 0) << "the ring frame could not be read";
    // The ring frame counts as frame 1 again, not as frames + 1.
    EXPECT_EQ(flic_state.frame_index, 1);
    const std::string diff = compare(o, first, low_bits);
    EXPECT_TRUE(diff.empty()) << GetParam() << " after the ring frame: " << diff;
    // A one-frame file has no second reference, and its next call would decode the ring frame
    // again.
    if (frames >= 2) {
        const indexed_png second = read_indexed_png(refs / "ref/0002.png");
        ASSERT_EQ(o.next(), 0) << "frame 2 after the loop could not be read";
        const std::string diff2 = compare(o, second, low_bits);
        EXPECT_TRUE(diff2.empty()) << GetParam() << " frame 2 after the loop: " << diff2;
    }
    EXPECT_EQ(o.guard_damage(), "");
}

// An empty list would generate no test at all, and a missing corpus would go unnoticed; the
// placeholder keeps one test to report it.
std::vector<std::string> params() {
    std::vector<std::string> names = corpus_names();
    if (names.empty()) names.push_back("absent");
    return names;
}

// The list is built when the program registers its tests, so new reference directories need no
// rebuild. Names must be unique after camel_case, because googletest rejects duplicates.
INSTANTIATE_TEST_SUITE_P(Files, Corpus, testing::ValuesIn(params()), [](const testing::TestParamInfo<std::string>& p) {
    return test_support::camel_case(p.param);
});

}  // namespace
