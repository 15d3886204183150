// Writes the fuzzer's seed files into a folder: small animations of every
// kind the writer makes, and fixtures of every chunk type and of the
// readings that matter (empty packets, rows counted short, cut files).
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tools/flicwriter/flic_writer.h"

namespace fw = flicwriter;

namespace {

std::vector<fw::animation_frame> frames_of(std::uint16_t w, std::uint16_t h, int n) {
    std::vector<fw::animation_frame> frames;
    fw::animation_frame f;
    f.image.assign(std::size_t{w} * h, 0);
    for (int i = 0; i < 768; ++i) f.colors[i] = static_cast<std::uint8_t>(i * 7);
    for (int k = 0; k < n; ++k) {
        for (std::size_t y = 0; y < h; ++y)
            for (std::size_t x = 0; x < w; ++x)
                if ((x + y + k) % 5 == 0 || (x / 4 + k) % 7 == 0)
                    f.image[y * w + x] = static_cast<std::uint8_t>(x * y + k);
        if (k % 2 == 1) f.colors[k * 3] ^= 0x55;
        frames.push_back(f);
    }
    return frames;
}

fw::bytes animation(fw::variant v, fw::delta_kind d, std::uint16_t w, std::uint16_t h, int n) {
    fw::animation_options o;
    o.width = w;
    o.height = h;
    o.kind = v;
    o.delta = d;
    return fw::write_animation(o, frames_of(w, h, n));
}

fw::bytes one_frame(std::uint16_t w, std::uint16_t h, std::vector<fw::bytes> chunks) {
    fw::flic_file f;
    f.header.frames = 1;
    f.header.width = w;
    f.header.height = h;
    f.add_frame(chunks);
    f.add_frame({});
    return f.build();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    std::vector<std::pair<std::string, fw::bytes>> seeds;
    seeds.emplace_back("anim.fli", animation(fw::variant::fli, fw::delta_kind::automatic, 32, 20, 6));
    seeds.emplace_back("anim.flc", animation(fw::variant::flc, fw::delta_kind::automatic, 32, 20, 6));
    seeds.emplace_back("odd.flc", animation(fw::variant::flc, fw::delta_kind::automatic, 17, 9, 5));
    seeds.emplace_back("bytedelta.flc", animation(fw::variant::flc, fw::delta_kind::delta_fli, 13, 7, 5));
    seeds.emplace_back("tiny.fli", animation(fw::variant::fli, fw::delta_kind::automatic, 1, 1, 3));
    {
        std::vector<std::uint8_t> prev(300 * 2, 1), next = prev;
        next[290] = 5;
        next[599] = 6;
        seeds.emplace_back(
            "empty_packets.fli",
            one_frame(300, 2, {fw::make_chunk(FLIC_DELTA_FLI, *fw::encode_delta_fli(prev, next, 300, 2, true), true)}));
        seeds.emplace_back(
            "long_skip.flc",
            one_frame(300, 2, {fw::make_chunk(FLIC_DELTA_FLC, *fw::encode_delta_flc(prev, next, 300, 2), true)}));
    }
    {
        std::vector<std::uint8_t> img(9 * 4);
        for (std::size_t i = 0; i < img.size(); ++i) img[i] = static_cast<std::uint8_t>(i);
        fw::palette p{};
        p[9] = 63;
        seeds.emplace_back("black_copy.fli",
                           one_frame(9, 4,
                                     {fw::make_chunk(FLIC_BLACK, {}), fw::make_chunk(FLIC_FLI_COPY, img, true),
                                      fw::make_chunk(FLIC_COLOR_64, *fw::encode_colors(FLIC_COLOR_64, p), true),
                                      fw::make_chunk(FLIC_PSTAMP, fw::bytes{1, 2, 3, 4})}));
        const fw::bytes whole = seeds.back().second;
        seeds.emplace_back("cut.fli", fw::bytes(whole.begin(), whole.end() - 5));
    }
    for (const auto& [name, bytes] : seeds) {
        const std::string path = dir + "/" + name;
        if (!fw::save_file(path, bytes)) {
            std::fprintf(stderr, "cannot write %s: %s\n", path.c_str(), std::strerror(errno));
            return 1;
        }
    }
    return 0;
}
