// Reads an 8-bit indexed PNG as it is stored: the pixels' palette indices and
// the PLTE, zero-padded to 256 entries. The decoder's corpus test and the
// exporter's tests compare frames with such files.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct indexed_png {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> indices;  // width x height, rows from the top
    std::array<std::uint8_t, 768> palette{};
    std::string error;  // empty when the file was read
};

// Anything but a non-interlaced 8-bit indexed PNG comes back with `error` set.
indexed_png read_indexed_png(const std::string& path);
