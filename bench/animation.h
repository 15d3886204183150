// The benchmark's animation: 640 x 480, 300 frames, an FLC of a BYTE_RUN
// first frame and DELTA_FLC frames in which about a third of the pixels
// change (a scrolling band across the middle third and a few moving
// sprites), a palette change every 10 frames, and a ring frame.
#pragma once

#include "tools/flicwriter/flic_writer.h"

namespace bench {

inline constexpr int width = 640;
inline constexpr int height = 480;
inline constexpr int frames = 300;

flicwriter::bytes make_animation();

}  // namespace bench
