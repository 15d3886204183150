// The benchmark's animations: 640 x 480, 300 frames, an FLC of a BYTE_RUN
// first frame and DELTA_FLC frames, a palette change every 10 frames, and a
// ring frame. In the main one about a third of the pixels change from frame
// to frame (a scrolling band across the middle third and a few moving
// sprites); in the other only the sprites move, about 2 % of the picture,
// so the frame records are small and reading them weighs more; in the third
// every pixel changes in every frame (the band covers the whole picture), the
// decoder's heaviest case, written with either delta chunk.
#pragma once

#include "tools/flicwriter/flic_writer.h"

namespace bench {

inline constexpr int width = 640;
inline constexpr int height = 480;
inline constexpr int frames = 300;

enum class scene {
    band_and_sprites,  // the main animation
    sprites,           // small changes only
    everywhere,        // every pixel of every frame
};

flicwriter::bytes make_animation(scene what = scene::band_and_sprites,
                                 flicwriter::delta_kind delta = flicwriter::delta_kind::automatic,
                                 std::uint32_t speed_ms = 40);

}  // namespace bench
