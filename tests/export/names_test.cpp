// Output names with a frame-number field, {name} and {dir}, and delays in
// GIF centiseconds and WebP milliseconds.
#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "tools/export/export.h"

namespace {

using korvelin_export::delay_carry;
using korvelin_export::failure;
using korvelin_export::format_name;
using korvelin_export::millisecond_carry;
using korvelin_export::output_for;
using korvelin_export::parse_pattern;

// Exercises the exporter's text and time conversions without writing a file. Patterns turn a frame
// number into a file name, output_for fills its fields from the input's path, and the two carries
// turn frame times in nanoseconds into whole centiseconds or milliseconds. Names are independent
// of each other, but a carry keeps its rounding error between calls, so a sequence of delays must
// go in order through one object. The table tests stream the row's own text into their messages,
// which tells a failing row from its neighbours.
struct good_pattern {
    const char* text;
    std::uint64_t number;
    const char* name;
};

// The width is a minimum: under %04d, 7 is padded to 0007 while 12345 keeps all five digits. In
// %%%d the first two signs are an escaped percent and the rest is the field, so 5 gives %5.
TEST(OutputPattern, FormsNamesFromTheField) {
    const good_pattern cases[] = {
        {"out/%04d.png", 7, "out/0007.png"}, {"out/%04d.png", 12345, "out/12345.png"}, {"%d", 1, "1"},
        {"f%d.png", 300, "f300.png"},        {"100%%/%03d%%.png", 2, "100%/002%.png"}, {"%%%d", 5, "%5"},
        {"%012d", 1, "000000000001"},
    };
    for (const auto& c : cases) {
        const auto pattern = parse_pattern(c.text);
        ASSERT_TRUE(pattern.has_value()) << c.text;
        EXPECT_EQ(format_name(*pattern, c.number), c.name) << c.text << " with " << c.number;
    }
}

// A missing field is reported by an empty optional, not by the exception that a malformed sequence
// raises.
TEST(OutputPattern, NameWithoutFieldIsNoPattern) {
    for (const char* text : {"out.png", "100%%.png", ""}) EXPECT_FALSE(parse_pattern(text).has_value()) << text;
}

// A width needs its leading zero and a zero needs its width, so %5d and %0d both fail. Two fields
// fail even where each would pass alone.
TEST(OutputPattern, RefusesEveryOtherPercentSequence) {
    for (const char* text : {"%s.png", "%d%d.png", "a%da%04d", "%5d.png", "%-4d", "%0d", "%00004d", "%04", "frame%",
                             "%ld.png", "%x", "%n", "%*d", "%4$d"}) {
        try {
            parse_pattern(text);
            ADD_FAILURE() << text << " was accepted";
        } catch (const failure& f) {
            EXPECT_EQ(f.status, korvelin_export::status_usage) << text;
            EXPECT_NE(std::string(f.what()).find(text), std::string::npos) << "message does not name " << text;
        }
    }
}

struct delay_case {
    const char* what;
    std::vector<std::int64_t> delays_ms;
    std::vector<int> want_cs;
};

TEST(GifDelay, RoundsCarriesAndBounds) {
    // At 71 ms a frame is 7.1 cs. After four frames 0.4 is owed, so the fifth comes to 7.5 and
    // rounds to 8, and ten frames total 71. In the last row the third delay comes to 65535.8 with
    // the carried 0.4, and the bound stops it from becoming 65536.
    const delay_case cases[] = {
        {"71 ms (FLI speed 5): the 0.1 cs remainders add up to a whole one",
         std::vector<std::int64_t>(10, 71),
         {7, 7, 7, 7, 8, 7, 7, 7, 7, 7}},
        {"33 ms: up and down around 3.3", {33, 33, 33}, {3, 4, 3}},
        {"exact centiseconds stay", {100, 100, 20}, {10, 10, 2}},
        {"under 2 cs is raised to 2, and the excess is not paid back", {5, 0, 15, 100}, {2, 2, 2, 10}},
        {"the longest delay of a 32-bit field", {4294967295, 100}, {65535, 10}},
        {"just inside the upper bound", {655350, 655354, 655354}, {65535, 65535, 65535}},
    };
    for (const auto& c : cases) {
        delay_carry carry;
        std::vector<int> got;
        // One carry serves the whole row, since the remainder of each delay belongs to the next.
        for (const auto ms : c.delays_ms) got.push_back(carry.next(ms * 1'000'000));
        EXPECT_EQ(got, c.want_cs) << c.what;
    }
}

TEST(GifDelay, EmulatedFrameTimesKeepTheirTotal) {
    // A 59.71 Hz monitor: frames of seven refreshes, 117.23 ms each.
    const std::int64_t refresh_ns = 16'747'613;
    delay_carry carry;
    std::int64_t total_cs = 0;
    for (int frame = 1; frame <= 500; ++frame) {
        // Each frame is 11.72 cs. Rounded to 12 on its own, it would put the total about 138 cs
        // ahead after 500 frames.
        total_cs += carry.next(7 * refresh_ns);
        const double exact_cs = frame * 7.0 * static_cast<double>(refresh_ns) / 1e7;
        ASSERT_LE(std::abs(static_cast<double>(total_cs) - exact_cs), 0.5) << "after frame " << frame;
    }
}

struct field_case {
    const char* output;
    const char* input;
    const char* want;  // nullptr: refused as a usage error
};

// Only the last extension is dropped, and a leading dot belongs to the name. Percent signs from
// the input are doubled where the output is a numbered PNG pattern, so that they are not read as a
// field, but stay single in a GIF name.
TEST(OutputFields, NameAndDirOfEachInput) {
    const field_case cases[] = {
        {"gifs/{name}.gif", "archive/intro.flc", "gifs/intro.gif"},
        {"{dir}/{name}.webp", "archive/intro.flc", "archive/intro.webp"},
        {"{dir}/{name}.webp", "intro.flc", "./intro.webp"},
        {"{dir}/{name}.gif", "/intro.flc", "//intro.gif"},
        {"out/{name}.gif", "a.b.flc", "out/a.b.gif"},
        {"out/{name}.gif", "noext", "out/noext.gif"},
        {"out/{name}.gif", ".hidden", "out/.hidden.gif"},
        {"frames/{name}/%04d.png", "x/100%.flc", "frames/100%%/%04d.png"},
        {"gifs/{name}-100%.gif", "x/a%d.flc", "gifs/a%d-100%.gif"},
        {"gifs/%d-{name}.GIF", "x/5%.flc", "gifs/%d-5%.GIF"},
        {"out/{name}{name}.gif", "a.flc", "out/aa.gif"},
        {"out/{1}/{name}.gif", "a.flc", "out/{1}/a.gif"},
        {"out/{.gif", "a.flc", "out/{.gif"},
        {"out/{stem}.gif", "a.flc", nullptr},
    };
    for (const auto& c : cases) {
        if (c.want == nullptr) {
            try {
                output_for(c.output, c.input);
                ADD_FAILURE() << c.output << " is taken";
            } catch (const failure& f) {
                EXPECT_EQ(f.status, korvelin_export::status_usage) << c.output;
            }
            continue;
        }
        EXPECT_EQ(output_for(c.output, c.input), c.want) << c.output << " for " << c.input;
    }
}

TEST(WebpDelay, WholeMillisecondsCarriedAndBounded) {
    millisecond_carry carry;
    std::vector<std::uint32_t> got;
    // The running sums are 1.4, 1.8, 1.2 and 0.2, giving 1, 2, 1 and a zero raised to 1. The raise
    // is not paid back, so the last delay stays 100.
    for (const std::int64_t ns : {1'400'000, 1'400'000, 1'400'000, 0, 100'000'000}) got.push_back(carry.next(ns));
    EXPECT_EQ(got, (std::vector<std::uint32_t>{1, 2, 1, 1, 100}));
    // A 59.71 Hz refresh: the total stays within half a millisecond.
    const std::int64_t refresh_ns = 16'747'613;
    millisecond_carry screen;
    std::int64_t total_ms = 0;
    for (int frame = 1; frame <= 500; ++frame) {
        total_ms += screen.next(refresh_ns);
        ASSERT_LE(std::abs(static_cast<double>(total_ms) - frame * static_cast<double>(refresh_ns) / 1e6), 0.5)
            << "after frame " << frame;
    }
    EXPECT_EQ(millisecond_carry{}.next(std::int64_t{1} << 50), (1u << 24) - 1) << "a WebP frame's longest";
}

}  // namespace
