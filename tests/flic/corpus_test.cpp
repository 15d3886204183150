// Real files and files from independent encoders, each frame compared with a
// reference image and palette from independent decoders.
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "tests/flic/support.h"

namespace fs = std::filesystem;
using namespace flic_test;

namespace {

const fs::path corpus_dir{KORVELIN_CORPUS_DIR};

struct reference_frame {
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint8_t> indices;
    std::vector<std::uint8_t> palette;  // 768 bytes; entries the PLTE lacks are 0
    std::string error;
};

// An 8-bit indexed PNG: its pixel indices and its PLTE, untransformed.
reference_frame read_png(const fs::path& path) {
    reference_frame r;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        r.error = "cannot open " + path.string();
        return r;
    }
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    std::vector<png_bytep> rows;
    if (setjmp(png_jmpbuf(png))) {
        r.error = "libpng failed on " + path.string();
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(f);
        return r;
    }
    png_init_io(png, f);
    png_read_info(png, info);
    r.width = png_get_image_width(png, info);
    r.height = png_get_image_height(png, info);
    if (png_get_color_type(png, info) != PNG_COLOR_TYPE_PALETTE || png_get_bit_depth(png, info) != 8) {
        r.error = path.string() + " is not an 8-bit indexed PNG";
    } else {
        png_colorp plte = nullptr;
        int entries = 0;
        r.palette.assign(768, 0);
        if (png_get_PLTE(png, info, &plte, &entries) != 0) {
            for (int i = 0; i < entries && i < 256; ++i) {
                r.palette[3 * i] = plte[i].red;
                r.palette[3 * i + 1] = plte[i].green;
                r.palette[3 * i + 2] = plte[i].blue;
            }
        }
        r.indices.assign(std::size_t{r.width} * r.height, 0);
        rows.resize(r.height);
        for (std::uint32_t y = 0; y < r.height; ++y) rows[y] = r.indices.data() + std::size_t{y} * r.width;
        png_read_image(png, rows.data());
    }
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(f);
    return r;
}

std::vector<std::string> corpus_names() {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(corpus_dir / "refs", ec)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// Compares the decoder's buffers with a reference; empty when they agree.
std::string compare(const opened& o, const reference_frame& ref, int low_bits_ignored) {
    std::ostringstream out;
    if (ref.width != flic_state.width || ref.height != flic_state.height) {
        out << "reference is " << ref.width << "x" << ref.height;
        return out.str();
    }
    const std::string d = first_difference(o.image->view(), ref.indices, flic_state.width);
    if (!d.empty()) return d;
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

class corpus : public testing::TestWithParam<std::string> {};

TEST_P(corpus, every_frame_matches_its_reference_and_the_ring_frame_shows_frame_1) {
    if (GetParam() == "absent")
        GTEST_SKIP() << "no test corpus at " << corpus_dir << " (it is not part of the repository)";
    const fs::path refs = corpus_dir / "refs" / GetParam();
    std::ifstream manifest_file(refs / "manifest.json");
    ASSERT_TRUE(manifest_file) << "no manifest in " << refs;
    const nlohmann::json manifest = nlohmann::json::parse(manifest_file);
    const fs::path input = corpus_dir / manifest.at("input").get<std::string>();
    const int frames = manifest.at("frames").get<int>();
    const int low_bits = manifest.value("palette_low_bits_ignored", 0);

    std::ifstream in(input, std::ios::binary);
    ASSERT_TRUE(in) << "cannot read " << input;
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    opened o(bytes);
    ASSERT_EQ(o.open_result, 0) << input;
    EXPECT_EQ(flic_state.frames, frames);
    EXPECT_EQ(flic_state.delay_ms, manifest.at("delay_ms").get<std::uint32_t>());

    char name[32];
    for (int frame = 1; frame <= frames; ++frame) {
        ASSERT_EQ(o.next(), 0) << "frame " << frame << " could not be read";
        std::snprintf(name, sizeof name, "ref/%04d.png", frame);
        const reference_frame ref = read_png(refs / name);
        ASSERT_TRUE(ref.error.empty()) << ref.error;
        const std::string diff = compare(o, ref, low_bits);
        ASSERT_TRUE(diff.empty()) << GetParam() << " frame " << frame << ": " << diff;
    }
    // The ring frame turns the last image back into the first, and the walk
    // goes on with frame 2.
    const reference_frame first = read_png(refs / "ref/0001.png");
    ASSERT_EQ(o.next(), 0) << "the ring frame could not be read";
    EXPECT_EQ(flic_state.frame_index, 1);
    const std::string diff = compare(o, first, low_bits);
    EXPECT_TRUE(diff.empty()) << GetParam() << " after the ring frame: " << diff;
    if (frames >= 2) {
        const reference_frame second = read_png(refs / "ref/0002.png");
        ASSERT_EQ(o.next(), 0) << "frame 2 after the loop could not be read";
        const std::string diff2 = compare(o, second, low_bits);
        EXPECT_TRUE(diff2.empty()) << GetParam() << " frame 2 after the loop: " << diff2;
    }
    EXPECT_EQ(o.guard_damage(), "");
}

std::vector<std::string> params() {
    std::vector<std::string> names = corpus_names();
    if (names.empty()) names.push_back("absent");
    return names;
}

INSTANTIATE_TEST_SUITE_P(files, corpus, testing::ValuesIn(params()), [](const testing::TestParamInfo<std::string>& p) {
    std::string n = p.param;
    for (char& c : n)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return n;
});

}  // namespace

