// ffmpeg-decode-time FILE [SECONDS]: the decoder benchmark's anchor. Decodes
// every frame of FILE with ffmpeg's libraries (libavformat reads the file,
// libavcodec's FLIC decoder decodes it, on one thread), over and over for
// about SECONDS (default 0.5), and prints the same line as
// korvelin-decode-time: passes, seconds, bytes of file per pass. Each pass
// opens the file and the decoder anew, as ours reads its file anew. Built
// only when the libraries' -dev packages are there (the bench set-up
// installs them).
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace {

// One pass over the file; the number of frames decoded, or -1 on an error.
long decode_once(const char* path) {
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path, nullptr, nullptr) < 0) return -1;
    long frames = -1;
    const AVCodec* codec = nullptr;
    AVCodecContext* ctx = nullptr;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    const int stream = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (stream >= 0 && codec != nullptr && packet != nullptr && frame != nullptr &&
        (ctx = avcodec_alloc_context3(codec)) != nullptr &&
        avcodec_parameters_to_context(ctx, format->streams[stream]->codecpar) >= 0) {
        ctx->thread_count = 1;
        if (avcodec_open2(ctx, codec, nullptr) >= 0) {
            frames = 0;
            while (av_read_frame(format, packet) >= 0) {
                if (packet->stream_index == stream && avcodec_send_packet(ctx, packet) >= 0)
                    while (avcodec_receive_frame(ctx, frame) >= 0) ++frames;
                av_packet_unref(packet);
            }
            avcodec_send_packet(ctx, nullptr);
            while (avcodec_receive_frame(ctx, frame) >= 0) ++frames;
        }
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&ctx);
    avformat_close_input(&format);
    return frames;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: %s FILE [SECONDS]\n", argv[0]);
        return 2;
    }
    const double seconds = argc == 3 ? std::atof(argv[2]) : 0.5;
    std::error_code ec;
    const auto bytes = std::filesystem::file_size(argv[1], ec);
    if (ec) {
        std::fprintf(stderr, "%s: cannot open %s\n", argv[0], argv[1]);
        return 1;
    }
    av_log_set_level(AV_LOG_QUIET);
    using clock = std::chrono::steady_clock;
    const auto start = clock::now();
    long passes = 0;
    long frames = 0;
    double elapsed = 0;
    do {
        frames = decode_once(argv[1]);
        if (frames < 0) {
            std::fprintf(stderr, "%s: ffmpeg cannot decode %s\n", argv[0], argv[1]);
            return 1;
        }
        ++passes;
        elapsed = std::chrono::duration<double>(clock::now() - start).count();
    } while (elapsed < seconds);
    std::printf("%ld %.9f %llu %ld\n", passes, elapsed, static_cast<unsigned long long>(bytes), frames);
    return 0;
}
