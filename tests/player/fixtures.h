// Helpers of the player tests: FLIC files written to a temporary folder, the
// images and palettes they carry, and a run of the real player entry on the
// capture host.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "host/capture.h"
#include "player/player.h"
#include "tools/flicwriter/flic_writer.h"

namespace player_test {

// A file in the test's temporary folder, removed again at the end of the test.
class temp_file {
public:
    explicit temp_file(const flicwriter::bytes& contents, const std::string& name = "anim.flc");
    ~temp_file();
    temp_file(const temp_file&) = delete;
    temp_file& operator=(const temp_file&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// Image k (from 0) of a test animation: blocks of 8 x 8 pixels in eight
// shades that belong to frame k alone (indices 16 + 8k .. 23 + 8k), so every
// frame is told apart from every other, and none uses colour 15 (the edge
// lines) or 0 (memory no frame wrote).
flicwriter::bytes test_image(std::uint16_t width, std::uint16_t height, int k);

// Palette k of a test animation: every entry differs from one frame to the next.
flicwriter::palette test_palette(int k);

// A whole animation of `count` frames test_image(0..count-1), test_palette(0..).
flicwriter::bytes test_animation(const flicwriter::animation_options& options, int count);

struct run_result {
    int status = -1;
    std::string output;
    std::string errors;  // the player's lines for standard error
    std::vector<capture_frame> frames;
    std::vector<std::uint8_t> video_modes;
    bool key_left = false;  // the host still had a key waiting after the run
};

// Runs `korvelin ARGS...` on a capture host with these options.
run_result play(const std::vector<std::string>& args, capture_options options);

// Which test image (1..count) the monitor shows in its top-left width x height
// pixels, edge pixels (last column and row) left out; 0 when none matches.
int shown_image(const vga_frame& frame, std::uint16_t width, std::uint16_t height, int count);

// "dimensions ... frame delay" as the player prints it after playback.
std::string report(unsigned width, unsigned height, unsigned frames, unsigned long delay_ms);

// Standard input replaced by a pipe for one test.
class stdin_pipe {
public:
    stdin_pipe();
    ~stdin_pipe();
    stdin_pipe(const stdin_pipe&) = delete;
    stdin_pipe& operator=(const stdin_pipe&) = delete;
    void send(const std::string& s);
    void close_writer();

private:
    int saved_ = -1;
    int write_ = -1;
};

inline const std::string banner_first_line = "KORVELIN.EXE -- Autodesk Flic player, v1.2\n";

}  // namespace player_test
