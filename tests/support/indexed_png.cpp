// libpng's simplified reader cannot give a palette's indices, so the classic
// one, rows read as they are stored.
#include "tests/support/indexed_png.h"

#include <png.h>

#include <cstdio>
#include <memory>

indexed_png read_indexed_png(const std::string& path) {
    indexed_png out;
    // Closed on every way out, the jump from a libpng error included (the
    // stream is opened before the jump's target, so nothing is skipped).
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
    std::FILE* const f = file.get();
    // A null handle needs no closing: unique_ptr calls its deleter only for a non-null pointer.
    if (f == nullptr) {
        out.error = path + ": cannot open";
        return out;
    }
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // setjmp returns zero when first called. A later libpng error jumps back here with a non-zero
    // value, so a damaged file ends in this branch. The answer is built in a fresh object because
    // out may be half filled by then.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        indexed_png failed;
        failed.error = path + ": not a readable PNG";
        return failed;
    }
    png_init_io(png, f);
    png_read_info(png, info);
    const int color_type = png_get_color_type(png, info);
    const int depth = png_get_bit_depth(png, info);
    const int interlace = png_get_interlace_type(png, info);
    // Depth 8 makes each stored index one byte; at depth 4 two pixels would share one. An
    // interlaced image would need several passes over the rows, and the loop below makes one.
    if (color_type != PNG_COLOR_TYPE_PALETTE || depth != 8 || interlace != PNG_INTERLACE_NONE) {
        png_destroy_read_struct(&png, &info, nullptr);
        out.error = path + ": colour type " + std::to_string(color_type) + ", depth " + std::to_string(depth) +
                    ", interlace " + std::to_string(interlace) + "; want an 8-bit indexed PNG";
        return out;
    }
    out.width = static_cast<int>(png_get_image_width(png, info));
    out.height = static_cast<int>(png_get_image_height(png, info));
    png_colorp plte = nullptr;
    int entries = 0;
    png_get_PLTE(png, info, &plte, &entries);
    // A shorter PLTE leaves the remaining entries at the zeros they were initialised with. Entry 2
    // fills bytes 6, 7 and 8.
    for (int i = 0; i < entries && i < 256; ++i) {
        out.palette[3 * static_cast<std::size_t>(i)] = plte[i].red;
        out.palette[3 * static_cast<std::size_t>(i) + 1] = plte[i].green;
        out.palette[3 * static_cast<std::size_t>(i) + 2] = plte[i].blue;
    }
    // One byte per pixel makes the width the row stride: a 4 x 3 image takes 12 bytes, and row 2
    // starts at byte 8.
    const auto row_bytes = static_cast<std::size_t>(out.width);
    out.indices.resize(row_bytes * static_cast<std::size_t>(out.height));
    for (int y = 0; y < out.height; ++y)
        png_read_row(png, out.indices.data() + static_cast<std::size_t>(y) * row_bytes, nullptr);
    // Reads on to the end of the PNG, so a file cut off after its last row still reaches the error
    // branch.
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return out;
}
