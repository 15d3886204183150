// The demo animation: a short loop drawn from nothing but arithmetic, for
// `make play` and for measuring the player. A swirl of cycling colours
// behind three shaded balls on Lissajous paths and a waving title. Every
// motion repeats after demo_frames frames, so the ring frame closes the
// loop without a seam.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/flicwriter/flic_writer.h"

inline constexpr int demo_width = 320;
inline constexpr int demo_height = 200;
inline constexpr int demo_frames = 120;

// Frame t (0 <= t < demo_frames): its image and its palette.
flicwriter::animation_frame demo_frame(int t);

// The whole animation as a file. FLC: 40 ms a frame (BYTE_RUN first frame,
// DELTA_FLC frames, a ring frame). FLI: speed 1 (1/70 s), so the player
// flips on every retrace.
flicwriter::bytes demo_file(flicwriter::variant kind);
