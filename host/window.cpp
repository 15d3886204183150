// The window host (see window.h): SDL2 video, one window, one renderer and one
// streaming texture that holds the monitor's picture, stretched to the
// letterboxed 4:3 area by the GPU or, on the CPU, by our own code.

#include "host/window.h"

#include <SDL.h>

#include <time.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <vector>

#include "clock/clock.h"
#include "host/pause.h"
#include "host/pc_keys.h"
#include "host/signals.h"
#include "host/window_keys.h"
#include "host/window_stretch.h"

// --- SDL resources -----------------------------------------------------------

struct window_sdl {
    struct window_deleter {
        void operator()(SDL_Window* w) const { SDL_DestroyWindow(w); }
    };
    struct renderer_deleter {
        void operator()(SDL_Renderer* r) const { SDL_DestroyRenderer(r); }
    };
    struct texture_deleter {
        void operator()(SDL_Texture* t) const { SDL_DestroyTexture(t); }
    };

    // SDL's video subsystem, held for the host's lifetime.
    struct video_subsystem {
        bool ok = false;
        video_subsystem() {
            // Our own handlers turn SIGINT and SIGTERM into a key; SDL's would
            // turn them into a quit event behind our back.
            SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
            SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
            // The software renderer writes straight into the window's image
            // (X11 shared memory) instead of through yet another renderer.
            SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
            ok = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
        }
        ~video_subsystem() {
            if (ok) SDL_QuitSubSystem(SDL_INIT_VIDEO);
            SDL_Quit();
        }
        video_subsystem(const video_subsystem&) = delete;
        video_subsystem& operator=(const video_subsystem&) = delete;
    };
    video_subsystem video;

    // Declared after `video`, so destroyed before it: texture, renderer, window.
    std::unique_ptr<SDL_Window, window_deleter> window;
    std::unique_ptr<SDL_Renderer, renderer_deleter> renderer;
    std::unique_ptr<SDL_Texture, texture_deleter> texture;

    void close() {
        texture.reset();
        renderer.reset();
        window.reset();
    }
    ~window_sdl() { close(); }
};

// --- The host ------------------------------------------------------------------

struct window_host::state {
    state(std::string title, std::unique_ptr<window_sdl> sdl)
        : title_(std::move(title)), sdl_(std::move(sdl)), signals_(std::make_unique<stop_signals>()) {
        waiter_.s = this;
        clock_set_waiter(&waiter_);
    }
    ~state() {
        pause_.end();
        clock_set_waiter(nullptr);
    }
    state(const state&) = delete;
    state& operator=(const state&) = delete;

    void finish() {
        end_pause();
        close_window();
    }
    bool key_waiting();
    int read_key();
    bool interrupt_pending() const { return stop_signal_pending() || close_requested_; }
    void vga_video_mode(std::uint8_t bios_mode);
    void vga_present(const vga_frame& frame);

    void pump_events();
    void key_down(const SDL_KeyboardEvent& key);
    void end_pause();
    void show_title();
    void push_key(pc_key key);
    void open_window();
    void close_window();
    void draw();
    void draw_to_surface();

    // Every real sleep of the clock. While paused the program is held in one
    // of them, so that is where the window's keys are read and the resuming
    // key is found; otherwise it only sleeps.
    struct pause_waiter final : clock_waiter {
        state* s = nullptr;
        void wait_until(std::int64_t monotonic_ns) override;
    };

    std::string title_;
    std::unique_ptr<window_sdl> sdl_;
    pause_state pause_;
    pause_waiter waiter_;
    std::unique_ptr<stop_signals> signals_;  // SIGINT and SIGTERM end playback as a key
    bool close_requested_ = false;           // the window was closed; its key not yet read
    std::deque<std::uint8_t> keys_;
    bool surface_ = false;   // drawing straight into the window's image, no renderer
    bool software_ = false;  // the picture is stretched on the CPU
    bool exposed_ = false;   // the whole window must be drawn again, bars too
    int surface_width_ = 0;  // the window image's size at the last draw
    int surface_height_ = 0;
    int shown_width_ = 0;  // the picture to show, at the mode's pixel grid
    int shown_height_ = 0;
    std::vector<std::uint8_t> shown_index_;
    std::array<std::uint32_t, 256> shown_colours_{};
    std::uint64_t shown_picture_ = 0;  // the adapter's number for it
    // What changed in the picture since the window last showed it, in its
    // pixels; all of it when the whole picture must be drawn again.
    std::vector<window_rect> changed_;
    bool all_changed_ = true;
    int texture_width_ = 0;  // the texture that holds it (stretched, on the CPU)
    int texture_height_ = 0;
    bool redraw_ = false;  // changed, exposed or resized since the last draw

    window_picture shown() const { return {shown_index_.data(), shown_colours_.data(), shown_width_, shown_height_}; }
    void forget_picture() {
        shown_width_ = shown_height_ = 0;
        shown_index_.clear();
        changed_.clear();
        all_changed_ = true;
    }
};

namespace {

// True when the renderer is OpenGL and the GL driver is a software rasterizer.
bool renders_on_cpu_through_gl(SDL_Renderer* renderer) {
    SDL_RendererInfo info{};
    if (SDL_GetRendererInfo(renderer, &info) != 0 || info.name == nullptr) return false;
    if (std::strncmp(info.name, "opengl", 6) != 0) return false;
    using get_string_fn = const unsigned char* (*)(unsigned int);
    auto get_string = reinterpret_cast<get_string_fn>(SDL_GL_GetProcAddress("glGetString"));
    if (get_string == nullptr) return false;
    constexpr unsigned int gl_renderer = 0x1F01;  // GL_RENDERER
    const auto* name = reinterpret_cast<const char*>(get_string(gl_renderer));
    if (name == nullptr) return false;
    for (const char* soft : {"llvmpipe", "softpipe", "Software Rasterizer", "swrast"}) {
        if (std::strstr(name, soft) != nullptr) return true;
    }
    return false;
}

bool env_set(const char* name) {
    const char* v = std::getenv(name);  // NOLINT(concurrency-mt-unsafe): read while setting up, one thread
    return v != nullptr && v[0] != '\0';
}

}  // namespace

std::unique_ptr<window_host> window_host::open(std::string title) {
    // A display is there when the desktop says so and SDL reaches it through a
    // real driver; SDL's dummy and offscreen drivers show nothing to anyone.
    if (!env_set("DISPLAY") && !env_set("WAYLAND_DISPLAY")) return nullptr;
    auto sdl = std::make_unique<window_sdl>();
    if (!sdl->video.ok) return nullptr;
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver == nullptr || (std::strcmp(driver, "x11") != 0 && std::strcmp(driver, "wayland") != 0)) {
        return nullptr;
    }
    return std::unique_ptr<window_host>(new window_host(std::make_unique<state>(std::move(title), std::move(sdl))));
}

window_host::window_host(std::unique_ptr<state> s) : s_(std::move(s)) {}

window_host::~window_host() = default;

void window_host::finish() { s_->finish(); }
bool window_host::key_waiting() { return s_->key_waiting(); }
int window_host::read_key() { return s_->read_key(); }
bool window_host::interrupt_pending() { return s_->interrupt_pending(); }

void window_host::write_output(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

void window_host::vga_video_mode(std::uint8_t bios_mode) { s_->vga_video_mode(bios_mode); }

void window_host::vga_present(const vga_frame& frame, const vga_frame_info& info) {
    (void)info;
    s_->vga_present(frame);
}

void window_host::state::open_window() {
    if (sdl_->window) return;
    SDL_Rect usable{0, 0, 640, 480};
    if (SDL_GetDisplayUsableBounds(0, &usable) != 0) usable = {0, 0, 640, 480};
    // Room for the title bar and frame that the desktop adds around the window.
    const int scale = window_start_scale(usable.w - 16, usable.h - 48);
    sdl_->window.reset(SDL_CreateWindow(title_.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 320 * scale,
                                        240 * scale, SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI));
    if (!sdl_->window) {
        std::fprintf(stderr, "korvelin: cannot open a window: %s\n", SDL_GetError());
        return;  // playback goes on unseen; keys still end it
    }
    // Present without waiting for the host's vertical sync: the emulated
    // adapter keeps its own time, and a blocking present would bend it.
    sdl_->renderer.reset(SDL_CreateRenderer(sdl_->window.get(), -1, 0));
    if (!sdl_->renderer || renders_on_cpu_through_gl(sdl_->renderer.get())) {
        // OpenGL drawn by the CPU (llvmpipe under Xvfb, or a machine without a
        // GPU driver) costs several times what writing the stretched picture
        // straight into the window's own image does. SDL wants a window that
        // never had a renderer for that, so it is opened afresh.
        sdl_->close();
        sdl_->window.reset(SDL_CreateWindow(title_.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 320 * scale,
                                            240 * scale, SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI));
        SDL_Surface* surface = sdl_->window ? SDL_GetWindowSurface(sdl_->window.get()) : nullptr;
        surface_ = surface != nullptr && (surface->format->format == SDL_PIXELFORMAT_RGB888 ||
                                          surface->format->format == SDL_PIXELFORMAT_ARGB8888);
        if (sdl_->window && !surface_) {
            sdl_->renderer.reset(SDL_CreateRenderer(sdl_->window.get(), -1, SDL_RENDERER_SOFTWARE));
        }
    } else {
        surface_ = false;
    }
    if (!sdl_->window || (!surface_ && !sdl_->renderer)) {
        std::fprintf(stderr, "korvelin: cannot draw in the window: %s\n", SDL_GetError());
        sdl_->close();
        surface_ = false;
        return;
    }
    if (sdl_->window) SDL_SetWindowMinimumSize(sdl_->window.get(), 160, 120);
    SDL_RendererInfo info{};
    software_ = surface_ ||
                (SDL_GetRendererInfo(sdl_->renderer.get(), &info) == 0 && (info.flags & SDL_RENDERER_SOFTWARE) != 0);
    forget_picture();
    texture_width_ = texture_height_ = 0;
    exposed_ = true;
    if (surface_) {
        SDL_Surface* surface = SDL_GetWindowSurface(sdl_->window.get());
        SDL_FillRect(surface, nullptr, 0);
        SDL_UpdateWindowSurface(sdl_->window.get());
    } else {
        SDL_SetRenderDrawColor(sdl_->renderer.get(), 0, 0, 0, 255);
        SDL_RenderClear(sdl_->renderer.get());
        SDL_RenderPresent(sdl_->renderer.get());
    }
}

void window_host::state::close_window() {
    sdl_->close();
    surface_ = false;
    forget_picture();
    texture_width_ = texture_height_ = 0;
}

namespace {

using clock_internal::monotonic_ns;

void sleep_until(std::int64_t monotonic) { clock_internal::sleep_thread_until(monotonic); }

// Keys that make no keystroke and so neither resume a pause nor reach the program.
bool is_modifier(SDL_Keycode sym) {
    switch (sym) {
        case SDLK_LSHIFT:
        case SDLK_RSHIFT:
        case SDLK_LCTRL:
        case SDLK_RCTRL:
        case SDLK_LALT:
        case SDLK_RALT:
        case SDLK_LGUI:
        case SDLK_RGUI:
        case SDLK_MODE:
        case SDLK_CAPSLOCK:
        case SDLK_NUMLOCKCLEAR:
        case SDLK_SCROLLLOCK: return true;
        default: return false;
    }
}

}  // namespace

void window_host::state::pause_waiter::wait_until(std::int64_t monotonic) {
    if (!s->pause_.paused()) {
        sleep_until(monotonic);
        return;
    }
    for (;;) {
        s->pump_events();  // a key resumes; the desktop's redraws are served
        // A stop request or a closed window must reach the program, which
        // only a running clock lets get that far.
        if (s->pause_.paused() && (stop_signal_pending() || s->close_requested_)) s->end_pause();
        const std::int64_t now = monotonic_ns();
        if (!s->pause_.paused() || now >= monotonic) return;
        const auto left_ms = static_cast<Uint32>(std::clamp<std::int64_t>((monotonic - now) / 1'000'000, 1, 10));
        SDL_WaitEventTimeout(nullptr, static_cast<int>(left_ms));
    }
}

void window_host::state::show_title() {
    if (!sdl_->window) return;
    const std::string title = pause_.paused() ? title_ + " (paused)" : title_;
    SDL_SetWindowTitle(sdl_->window.get(), title.c_str());
}

void window_host::state::end_pause() {
    if (!pause_.paused()) return;
    pause_.end();
    show_title();
}

void window_host::state::key_down(const SDL_KeyboardEvent& key) {
    // Pause held down repeats; only its first press pauses. Ctrl+Pause is
    // Break on a PC, a key of its own.
    const bool pause_key = key.keysym.sym == SDLK_PAUSE && (key.keysym.mod & KMOD_CTRL) == 0;
    if (pause_key && key.repeat != 0) return;
    const pc_key pc = window_pc_key(key.keysym.sym, key.keysym.mod);
    const auto press = pause_key                                      ? pause_state::press::pause_key
                       : pc.count > 0 || !is_modifier(key.keysym.sym) ? pause_state::press::key
                                                                      : pause_state::press::no_key;
    const bool was_paused = pause_.paused();
    if (pause_.take(press)) {
        if (pause_.paused() != was_paused) show_title();
        return;
    }
    push_key(pc);
}

void window_host::state::push_key(pc_key key) {
    for (int i = 0; i < key.count; ++i) keys_.push_back(key.code[static_cast<std::size_t>(i)]);
}

void window_host::state::pump_events() {
    SDL_Event e;
    while (SDL_PollEvent(&e) != 0) {
        switch (e.type) {
            case SDL_KEYDOWN: key_down(e.key); break;
            case SDL_QUIT:
                // Closing the window ends playback as a key does.
                if (!close_requested_) push_key(pc_key::ascii(27));
                close_requested_ = true;
                break;
            case SDL_WINDOWEVENT:
                if (e.window.event == SDL_WINDOWEVENT_CLOSE) {
                    if (!close_requested_) push_key(pc_key::ascii(27));
                    close_requested_ = true;
                } else if (e.window.event == SDL_WINDOWEVENT_EXPOSED ||
                           e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
                    redraw_ = true;
                    exposed_ = true;
                }
                break;
            default: break;
        }
    }
    if (redraw_ && !shown_index_.empty()) draw();
}

bool window_host::state::key_waiting() {
    pump_events();
    return stop_signal_pending() || !keys_.empty();
}

int window_host::state::read_key() {
    for (;;) {
        if (stop_signal_take()) return stop_signal_key;
        pump_events();
        if (!keys_.empty()) break;
        SDL_WaitEventTimeout(nullptr, 20);
    }
    const int code = keys_.front();
    keys_.pop_front();
    if (keys_.empty()) close_requested_ = false;
    return code;
}

void window_host::state::vga_video_mode(std::uint8_t bios_mode) {
    if (bios_mode == 0x03) {
        close_window();  // back to text: the report goes to the terminal
    } else {
        open_window();
    }
}

namespace {

// How many rows of the picture one rectangle of its changes covers at most
// (see window_changes). The CPU benchmark's 640x480 animation, which changes
// everywhere, then draws 40 % of the picture anew per frame, against 39 %
// with bands of 4 rows and 41 % with 16. Its 320x200 one moves a few
// thousand pixels per frame (15 % drawn, 14 % with 4 rows, 18 % with 16),
// but it also cycles a hundred colours, which makes every frame a whole
// new picture. At most 30 rectangles for 240 rows go to the display, in
// one request each.
constexpr int change_band_rows = 8;

// Past this many rectangles waiting (pictures the window had no chance to
// show), the whole picture is drawn instead.
constexpr std::size_t max_changes = 256;

}  // namespace

void window_host::state::vga_present(const vga_frame& frame) {
    const std::size_t pixels = static_cast<std::size_t>(std::max(frame.width, 0)) * std::max(frame.height, 0);
    if ((surface_ || sdl_->renderer) && !frame.text_mode && pixels > 0 && frame.index.size() == pixels) {
        // Only a new picture is copied and drawn again (or one the desktop
        // lost): the adapter numbers its pictures, so telling a new one from
        // the same one built again takes no comparing.
        const bool same = frame.picture != 0 ? frame.picture == shown_picture_
                                             : frame.width == shown_width_ && frame.height == shown_height_ &&
                                                   frame.index == shown_index_ && frame.colours == shown_colours_;
        if (shown_index_.empty() || !same) {
            // Of a picture of the same size and colours, only the rows that
            // changed are drawn again.
            if (!all_changed_ && frame.width == shown_width_ && frame.height == shown_height_ &&
                frame.colours == shown_colours_) {
                const std::vector<window_rect> changes = window_changes(shown_index_.data(), frame.index.data(),
                                                                        frame.width, frame.height, change_band_rows);
                changed_.insert(changed_.end(), changes.begin(), changes.end());
                if (changed_.size() > max_changes) all_changed_ = true;
            } else {
                all_changed_ = true;
            }
            shown_width_ = frame.width;
            shown_height_ = frame.height;
            shown_index_ = frame.index;
            shown_colours_ = frame.colours;
            shown_picture_ = frame.picture;
            redraw_ = true;
        }
    }
    pump_events();  // draws when something changed
}

void window_host::state::draw() {
    redraw_ = false;
    if (surface_) {
        draw_to_surface();
        return;
    }
    if (!sdl_->renderer || shown_index_.empty()) return;
    // A renderer draws the whole window each time.
    changed_.clear();
    all_changed_ = false;
    int out_w = 0;
    int out_h = 0;
    if (SDL_GetRendererOutputSize(sdl_->renderer.get(), &out_w, &out_h) != 0) return;
    const window_rect r = window_letterbox(out_w, out_h);
    SDL_SetRenderDrawColor(sdl_->renderer.get(), 0, 0, 0, 255);
    SDL_RenderClear(sdl_->renderer.get());
    if (r.w > 0 && r.h > 0) {
        // A GPU stretches the picture for nothing; on the CPU our own stretch
        // (rows copied, not recomputed) beats SDL's, so the texture is then
        // made at the window's size and merely copied.
        const int tex_w = software_ ? r.w : shown_width_;
        const int tex_h = software_ ? r.h : shown_height_;
        if (!sdl_->texture || tex_w != texture_width_ || tex_h != texture_height_) {
            // Four bytes a pixel, as the window itself has them.
            sdl_->texture.reset(SDL_CreateTexture(sdl_->renderer.get(), SDL_PIXELFORMAT_RGB888,
                                                  SDL_TEXTUREACCESS_STREAMING, tex_w, tex_h));
            texture_width_ = sdl_->texture ? tex_w : 0;
            texture_height_ = sdl_->texture ? tex_h : 0;
            if (sdl_->texture) SDL_SetTextureScaleMode(sdl_->texture.get(), SDL_ScaleModeNearest);
        }
        void* pixels = nullptr;
        int pitch = 0;
        if (sdl_->texture && SDL_LockTexture(sdl_->texture.get(), nullptr, &pixels, &pitch) == 0) {
            window_stretch(shown(), static_cast<std::uint32_t*>(pixels), tex_w, tex_h, pitch);
            SDL_UnlockTexture(sdl_->texture.get());
            const SDL_Rect dst{r.x, r.y, r.w, r.h};
            SDL_RenderCopy(sdl_->renderer.get(), sdl_->texture.get(), nullptr, &dst);
        }
    }
    SDL_RenderPresent(sdl_->renderer.get());
}

void window_host::state::draw_to_surface() {
    SDL_Surface* surface = SDL_GetWindowSurface(sdl_->window.get());  // a new one after a resize
    if (surface == nullptr || shown_index_.empty()) return;
    // The window's image keeps what was drawn into it, so a picture the
    // window showed before needs only its changes drawn again.
    const bool whole = exposed_ || surface->w != surface_width_ || surface->h != surface_height_;
    const bool all = whole || all_changed_;
    exposed_ = false;
    surface_width_ = surface->w;
    surface_height_ = surface->h;
    const window_rect r = window_letterbox(surface->w, surface->h);
    if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return;
    if (whole) SDL_FillRect(surface, nullptr, 0);  // the black bars, drawn once per size
    std::vector<SDL_Rect> drawn;
    if (r.w > 0 && r.h > 0) {
        auto* origin = static_cast<std::uint8_t*>(surface->pixels) + static_cast<std::ptrdiff_t>(r.y) * surface->pitch +
                       static_cast<std::ptrdiff_t>(r.x) * 4;
        auto* out = reinterpret_cast<std::uint32_t*>(origin);
        if (all) {
            window_stretch(shown(), out, r.w, r.h, surface->pitch);
            drawn.push_back({r.x, r.y, r.w, r.h});
        } else {
            for (const window_rect& part : changed_) {
                const window_rect d = window_stretch(shown(), out, r.w, r.h, surface->pitch, part);
                if (d.w > 0 && d.h > 0) drawn.push_back({r.x + d.x, r.y + d.y, d.w, d.h});
            }
        }
    }
    changed_.clear();
    all_changed_ = false;
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
    if (whole || r.w <= 0 || r.h <= 0) {
        SDL_UpdateWindowSurface(sdl_->window.get());
    } else if (!drawn.empty()) {
        SDL_UpdateWindowSurfaceRects(sdl_->window.get(), drawn.data(), static_cast<int>(drawn.size()));
    }
}
