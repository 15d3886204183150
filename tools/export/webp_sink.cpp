// Animated WebP output, lossless and exact: every frame is handed to
// libwebp's animation encoder as the decoder's colours, and the encoder picks
// the sub-rectangles and blending that keep the file small while every
// composed frame stays the picture it was given, pixel for pixel. A
// transparent palette index becomes alpha 0 (with "exact", the colour under
// it is kept too).
//
// Frames last whole milliseconds; the rounding error of each is carried into
// the next, as the GIF writer does with centiseconds. The whole file is
// assembled in memory by the encoder and written out at the end.
#include <webp/encode.h>
#include <webp/mux.h>

#include <cstring>
#include <limits>
#include <memory>
#include <string>

#include "tools/export/frame_sink.h"

namespace korvelin_export {

namespace {

struct encoder_deleter {
    void operator()(WebPAnimEncoder* e) const { WebPAnimEncoderDelete(e); }
};

class webp_picture {
public:
    webp_picture(int width, int height) {
        if (!WebPPictureInit(&picture_)) throw std::runtime_error("WebP encoder: wrong library version");
        picture_.use_argb = 1;
        picture_.width = width;
        picture_.height = height;
        if (!WebPPictureAlloc(&picture_)) throw std::bad_alloc();
    }
    ~webp_picture() { WebPPictureFree(&picture_); }
    webp_picture(const webp_picture&) = delete;
    webp_picture& operator=(const webp_picture&) = delete;
    WebPPicture* get() { return &picture_; }

private:
    WebPPicture picture_{};
};

class webp_sink final : public frame_sink {
public:
    webp_sink(const std::string& path, int width, int height, bool loops, const sink_options& options)
        : file_(path), width_(width), height_(height), transparent_(options.transparent), picture_(width, height) {
        WebPAnimEncoderOptions encoder_options;
        if (!WebPAnimEncoderOptionsInit(&encoder_options) || !WebPConfigInit(&config_))
            throw std::runtime_error("WebP encoder: wrong library version");
        // 0 is for ever; 1 plays once, as a GIF without a loop extension does.
        encoder_options.anim_params.loop_count = loops ? 0 : 1;
        encoder_options.allow_mixed = 0;  // lossless only
        config_.lossless = 1;
        config_.exact = 1;
        // Lossless effort: on 40 frames of the 640x480 benchmark animation,
        // method 1 at quality 50 took 1.3 s for 2.39 MB where libwebp's
        // defaults (4, 75) took 3.9 s for 2.54 MB; lower settings grow the
        // file 1.6 to 3 times.
        config_.method = 1;
        config_.quality = 50;
        config_.thread_level = options.threads > 1 ? 1 : 0;
        if (!WebPValidateConfig(&config_)) throw std::runtime_error("WebP encoder: invalid settings");
        encoder_.reset(WebPAnimEncoderNew(width, height, &encoder_options));
        if (!encoder_) throw std::bad_alloc();
    }

    void add(const std::uint8_t* pixels, const std::uint8_t* palette, std::int64_t delay_ns) override {
        std::uint32_t colours[256];
        for (std::size_t i = 0; i < 256; ++i)
            colours[i] = 0xFF000000u | (std::uint32_t{palette[3 * i]} << 16) |
                         (std::uint32_t{palette[3 * i + 1]} << 8) | palette[3 * i + 2];
        if (transparent_ >= 0) colours[transparent_] &= 0x00FFFFFFu;
        WebPPicture* pic = picture_.get();
        for (int y = 0; y < height_; ++y) {
            const std::uint8_t* row = pixels + static_cast<std::size_t>(y) * static_cast<std::size_t>(width_);
            std::uint32_t* out = pic->argb + static_cast<std::size_t>(y) * static_cast<std::size_t>(pic->argb_stride);
            for (int x = 0; x < width_; ++x) out[x] = colours[row[x]];
        }
        if (!WebPAnimEncoderAdd(encoder_.get(), pic, static_cast<int>(timestamp_ms_), &config_)) fail();
        timestamp_ms_ += carry_.next(delay_ns);
        if (timestamp_ms_ > std::numeric_limits<int>::max())
            throw failure(status_failed, "a WebP animation lasts at most " +
                                             std::to_string(std::numeric_limits<int>::max() / 3'600'000) + " hours");
    }

    void finish() override {
        if (!WebPAnimEncoderAdd(encoder_.get(), nullptr, static_cast<int>(timestamp_ms_), nullptr)) fail();
        WebPData data;
        WebPDataInit(&data);
        if (!WebPAnimEncoderAssemble(encoder_.get(), &data)) fail();
        const std::unique_ptr<const std::uint8_t, void (*)(const std::uint8_t*)> hold(
            data.bytes, [](const std::uint8_t* b) { WebPFree(const_cast<std::uint8_t*>(b)); });
        encoder_.reset();
        std::fwrite(data.bytes, 1, data.size, file_.stream());
        file_.commit();
    }

private:
    [[noreturn]] void fail() {
        const char* why = WebPAnimEncoderGetError(encoder_.get());
        if (why != nullptr && std::strstr(why, "memory") != nullptr) throw std::bad_alloc();
        throw std::runtime_error(std::string("WebP encoder: ") + (why != nullptr && *why ? why : "failed"));
    }

    output_file file_;
    int width_, height_;
    int transparent_;
    webp_picture picture_;
    WebPConfig config_{};
    std::unique_ptr<WebPAnimEncoder, encoder_deleter> encoder_;
    std::int64_t timestamp_ms_ = 0;
    millisecond_carry carry_;
};

}  // namespace

std::unique_ptr<frame_sink> make_webp_sink(const std::string& path, int width, int height, bool loops,
                                           const sink_options& options, const file_identity& input) {
    check_output_path(path, input);
    return std::make_unique<webp_sink>(path, width, height, loops, options);
}

}  // namespace korvelin_export
