/*
 * Builds the animations the player tests feed in, runs the player on them and identifies what came
 * out on the screen. Pictures and palettes are pure functions of the frame number k, so
 * shown_image can rebuild each candidate and compare it with a captured frame, without any record
 * of what was written. A typical test turns test_animation into a temp_file, passes its path to
 * play, and checks the run_result against report and shown_image. The temporary file and the
 * replaced standard input undo themselves in their destructors, so they must outlive the run that
 * uses them.
 */
#include "tests/player/fixtures.h"

#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <utility>

namespace player_test {

namespace {
// Counts the files made in this process, so two files of one test get different paths even under
// the same name.
int file_serial = 0;
}

temp_file::temp_file(const flicwriter::bytes& contents, const std::string& name) {
    // Null outside a running test, where the plain stem "test" is used.
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string stem = info != nullptr ? std::string(info->test_suite_name()) + "." + info->name() : "test";
    // Parameterized tests have names such as Player/DamagedFile, and the slash would be read as a
    // folder that does not exist.
    for (char& c : stem)
        if (c == '/') c = '_';
    path_ = (std::filesystem::path(::testing::TempDir()) / (stem + "." + std::to_string(++file_serial) + "." + name))
                .string();
    std::ofstream out(path_, std::ios::binary);
    out.write(reinterpret_cast<const char*>(contents.data()), static_cast<std::streamsize>(contents.size()));
}

temp_file::~temp_file() {
    // The overload with an error code does not throw on a failed removal, as a destructor must
    // not.
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
}

flicwriter::bytes test_image(std::uint16_t width, std::uint16_t height, int k) {
    flicwriter::bytes image(std::size_t{width} * height);
    // The shade moves on by one for each 8 pixels across or down: for k = 1 the pixel (8, 0) is 16
    // + 8 + 1 = 25. Indices stay within a byte up to k = 29, whose last shade is 255.
    for (std::size_t y = 0; y < height; ++y)
        for (std::size_t x = 0; x < width; ++x)
            image[y * width + x] = static_cast<std::uint8_t>(16 + 8 * k + (x / 8 + y / 8) % 8);
    return image;
}

flicwriter::palette test_palette(int k) {
    flicwriter::palette p{};
    for (int i = 0; i < 256; ++i) {
        const std::size_t at = 3 * static_cast<std::size_t>(i);
        // The casts keep the low 8 bits. Blue moves by 4 per frame, the smallest step that still
        // changes a component once the DAC has dropped its two low bits.
        p[at] = static_cast<std::uint8_t>(i * 3 + k * 40);
        p[at + 1] = static_cast<std::uint8_t>(i * 5 + k * 12 + 1);
        p[at + 2] = static_cast<std::uint8_t>(255 - i + k * 4);
    }
    return p;
}

flicwriter::bytes test_animation(const flicwriter::animation_options& options, int count) {
    std::vector<flicwriter::animation_frame> frames;
    // A negative count reserves nothing and gives an animation without frames.
    frames.reserve(static_cast<std::size_t>(std::max(count, 0)));
    for (int k = 0; k < count; ++k) frames.push_back({test_image(options.width, options.height, k), test_palette(k)});
    return flicwriter::write_animation(options, frames);
}

run_result play(const std::vector<std::string>& args, capture_options options) {
    std::vector<std::string> words{"korvelin"};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    argv.reserve(words.size() + 1);
    // argv points into the strings of `words`, so `words` must not grow or change from here until
    // the run is over. The closing null follows the argv convention of main and is not counted in
    // argc.
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);

    capture_host host(std::move(options));
    run_result r;
    r.status = korvelin_play(static_cast<int>(words.size()), argv.data(), host);
    // The host lives only in this function, so all that a test may look at is copied out before it
    // goes.
    r.output = host.output();
    r.errors = host.errors();
    r.frames = host.frames();
    r.video_modes = host.video_modes();
    r.key_left = host.key_waiting();
    return r;
}

int shown_image(const vga_frame& frame, std::uint16_t width, std::uint16_t height, int count) {
    // One column and row less leaves out the edge lines. A picture larger than the screen is
    // compared only where the screen shows it, and each side is indexed with its own row width.
    const int w = std::min<int>(width, frame.width) - 1;
    const int h = std::min<int>(height, frame.height) - 1;
    for (int k = 0; k < count; ++k) {
        const auto image = test_image(width, height, k);
        bool same = true;
        for (int y = 0; y < h && same; ++y)
            for (int x = 0; x < w && same; ++x)
                same = frame.index[static_cast<std::size_t>(y) * frame.width + x] ==
                       image[static_cast<std::size_t>(y) * width + x];
        if (same) return k + 1;
    }
    return 0;
}

std::string report(unsigned width, unsigned height, unsigned frames, unsigned long delay_ms) {
    return "Flic statistics:\n    dimensions: " + std::to_string(width) + "x" + std::to_string(height) +
           "\n    total frames: " + std::to_string(frames) + "\n    frame delay: " + std::to_string(delay_ms) +
           " ms.\n";
}

stdin_pipe::stdin_pipe() {
    // The original input is kept under another descriptor before the pipe replaces it, for the
    // destructor to put back.
    saved_ = ::dup(STDIN_FILENO);
    int fds[2];
    if (::pipe(fds) != 0) {
        ADD_FAILURE() << "no pipe for standard input";
        return;
    }
    ::dup2(fds[0], STDIN_FILENO);
    ::close(fds[0]);
    // The read end now exists only as standard input. If no pipe could be made, this stays -1 and
    // close_writer does nothing.
    write_ = fds[1];
}

stdin_pipe::~stdin_pipe() {
    close_writer();
    ::dup2(saved_, STDIN_FILENO);
    ::close(saved_);
}

// Nothing reads while this writes, so the text has to fit the pipe's buffer or the call would
// block.
void stdin_pipe::send(const std::string& s) {
    EXPECT_EQ(::write(write_, s.data(), s.size()), static_cast<ssize_t>(s.size())) << "writing to standard input";
}

void stdin_pipe::close_writer() {
    if (write_ >= 0) ::close(write_);
    // Marks the end as closed, so the destructor's call after a test's own does not close a
    // descriptor number that something else may have taken.
    write_ = -1;
}

}  // namespace player_test
