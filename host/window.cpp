// The window host (see window.h): SDL2 video, one window, one renderer and one
// streaming texture that holds the monitor's picture at the mode's own pixel
// grid; the renderer stretches it to the letterboxed 4:3 area.

#include "host/window.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/signals.h"

// --- Geometry ----------------------------------------------------------------

window_rect window_letterbox(int out_w, int out_h) {
    if (out_w <= 0 || out_h <= 0) return {0, 0, 0, 0};
    // Width-bound when the output is wider than 4:3, height-bound otherwise;
    // 64-bit products so that no size overflows.
    long long w = out_w;
    long long h = out_h;
    if (w * 3 > h * 4) {
        w = h * 4 / 3;
    } else {
        h = w * 3 / 4;
    }
    return {static_cast<int>((out_w - w) / 2), static_cast<int>((out_h - h) / 2),
            static_cast<int>(w), static_cast<int>(h)};
}

int window_start_scale(int usable_w, int usable_h) {
    return std::max(1, std::min(usable_w / 320, usable_h / 240));
}

// --- Keys ----------------------------------------------------------------------

pc_key window_pc_key(std::int32_t sym, std::uint16_t mod) {
    pc_mods mods;
    mods.shift = (mod & KMOD_SHIFT) != 0;
    mods.ctrl = (mod & KMOD_CTRL) != 0;
    mods.alt = (mod & KMOD_ALT) != 0 && (mod & KMOD_MODE) == 0;  // AltGr is not Alt
    mods.caps_lock = (mod & KMOD_CAPS) != 0;
    const bool num = (mod & KMOD_NUM) != 0;
    switch (sym) {
    case SDLK_RETURN:
    case SDLK_RETURN2:
    case SDLK_KP_ENTER: return pc_key::ascii(mods.ctrl ? 10 : 13);
    case SDLK_ESCAPE: return pc_key::ascii(27);
    case SDLK_BACKSPACE: return pc_key::ascii(mods.ctrl ? 127 : 8);
    case SDLK_TAB: return mods.shift ? pc_key::extended(0x0F) : pc_key::ascii(9);
    case SDLK_UP: return pc_editing_key(pc_scan::up, mods);
    case SDLK_DOWN: return pc_editing_key(pc_scan::down, mods);
    case SDLK_LEFT: return pc_editing_key(pc_scan::left, mods);
    case SDLK_RIGHT: return pc_editing_key(pc_scan::right, mods);
    case SDLK_HOME: return pc_editing_key(pc_scan::home, mods);
    case SDLK_END: return pc_editing_key(pc_scan::end, mods);
    case SDLK_PAGEUP: return pc_editing_key(pc_scan::page_up, mods);
    case SDLK_PAGEDOWN: return pc_editing_key(pc_scan::page_down, mods);
    case SDLK_INSERT: return pc_key::extended(pc_scan::insert);
    case SDLK_DELETE: return pc_key::extended(pc_scan::del);
    case SDLK_KP_DIVIDE: return pc_key::ascii('/');
    case SDLK_KP_MULTIPLY: return pc_key::ascii('*');
    case SDLK_KP_MINUS: return pc_key::ascii('-');
    case SDLK_KP_PLUS: return pc_key::ascii('+');
    // The keypad types digits with Num Lock on and is the cursor block without.
    case SDLK_KP_PERIOD: return num ? pc_key::ascii('.') : pc_key::extended(pc_scan::del);
    case SDLK_KP_0: return num ? pc_key::ascii('0') : pc_key::extended(pc_scan::insert);
    case SDLK_KP_1: return num ? pc_key::ascii('1') : pc_editing_key(pc_scan::end, mods);
    case SDLK_KP_2: return num ? pc_key::ascii('2') : pc_editing_key(pc_scan::down, mods);
    case SDLK_KP_3: return num ? pc_key::ascii('3') : pc_editing_key(pc_scan::page_down, mods);
    case SDLK_KP_4: return num ? pc_key::ascii('4') : pc_editing_key(pc_scan::left, mods);
    case SDLK_KP_5: return num ? pc_key::ascii('5') : pc_key::none();  // no code on a PC
    case SDLK_KP_6: return num ? pc_key::ascii('6') : pc_editing_key(pc_scan::right, mods);
    case SDLK_KP_7: return num ? pc_key::ascii('7') : pc_editing_key(pc_scan::home, mods);
    case SDLK_KP_8: return num ? pc_key::ascii('8') : pc_editing_key(pc_scan::up, mods);
    case SDLK_KP_9: return num ? pc_key::ascii('9') : pc_editing_key(pc_scan::page_up, mods);
    default: break;
    }
    if (sym >= SDLK_F1 && sym <= SDLK_F12) return pc_function_key(sym - SDLK_F1 + 1, mods);
    if (sym >= ' ' && sym <= '~') return pc_character_key(static_cast<char>(sym), mods);
    // A character of another layout: it is a keystroke, but the PC's code page
    // is not Unicode, so it arrives as '?' rather than as some wrong letter.
    if (sym >= 128 && (sym & SDLK_SCANCODE_MASK) == 0) return pc_key::ascii('?');
    // Shift, Ctrl, Alt, the locks, and everything else that types nothing.
    return pc_key::none();
}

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

namespace {

bool env_set(const char* name) {
    const char* v = std::getenv(name);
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
    return std::unique_ptr<window_host>(new window_host(std::move(title), std::move(sdl)));
}

window_host::window_host(std::string title, std::unique_ptr<window_sdl> sdl)
    : title_(std::move(title)), sdl_(std::move(sdl)), signals_(std::make_unique<stop_signals>()) {}

window_host::~window_host() = default;

void window_host::finish() { close_window(); }

void window_host::open_window() {
    if (sdl_->window) return;
    SDL_Rect usable{0, 0, 640, 480};
    if (SDL_GetDisplayUsableBounds(0, &usable) != 0) usable = {0, 0, 640, 480};
    // Room for the title bar and frame that the desktop adds around the window.
    const int scale = window_start_scale(usable.w - 16, usable.h - 48);
    sdl_->window.reset(SDL_CreateWindow(title_.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                        320 * scale, 240 * scale,
                                        SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI));
    if (!sdl_->window) {
        std::fprintf(stderr, "korvelin: cannot open a window: %s\n", SDL_GetError());
        return;  // playback goes on unseen; keys still end it
    }
    SDL_SetWindowMinimumSize(sdl_->window.get(), 160, 120);
    // Present without waiting for the host's vertical sync: the emulated
    // adapter keeps its own time, and a blocking present would bend it.
    sdl_->renderer.reset(SDL_CreateRenderer(sdl_->window.get(), -1, 0));
    if (!sdl_->renderer) {
        std::fprintf(stderr, "korvelin: cannot draw in the window: %s\n", SDL_GetError());
        sdl_->close();
        return;
    }
    shown_width_ = shown_height_ = 0;
    shown_rgb_.clear();
    SDL_SetRenderDrawColor(sdl_->renderer.get(), 0, 0, 0, 255);
    SDL_RenderClear(sdl_->renderer.get());
    SDL_RenderPresent(sdl_->renderer.get());
}

void window_host::close_window() {
    sdl_->close();
    shown_width_ = shown_height_ = 0;
    shown_rgb_.clear();
}

void window_host::push_key(pc_key key) {
    for (int i = 0; i < key.count; ++i) keys_.push_back(key.code[static_cast<std::size_t>(i)]);
}

void window_host::pump_events() {
    SDL_Event e;
    while (SDL_PollEvent(&e) != 0) {
        switch (e.type) {
        case SDL_KEYDOWN:
            push_key(window_pc_key(e.key.keysym.sym, e.key.keysym.mod));
            break;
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
            }
            break;
        default:
            break;
        }
    }
    if (redraw_ && !shown_rgb_.empty()) draw();
}

bool window_host::key_waiting() {
    pump_events();
    return stop_signal_pending() || !keys_.empty();
}

int window_host::read_key() {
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

bool window_host::interrupt_pending() { return stop_signal_pending() || close_requested_; }

void window_host::write_output(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

void window_host::vga_video_mode(std::uint8_t bios_mode) {
    if (bios_mode == 0x03) {
        close_window();  // back to text: the report goes to the terminal
    } else {
        open_window();
    }
}

void window_host::vga_present(const vga_frame& frame, const vga_frame_info& info) {
    (void)info;
    if (!sdl_->renderer || frame.text_mode || frame.width <= 0 || frame.height <= 0 ||
        frame.rgb.size() != static_cast<std::size_t>(frame.width) * static_cast<std::size_t>(frame.height) * 3) {
        pump_events();
        return;
    }
    // Only a picture that changed is drawn again (or one the desktop lost).
    const bool same = frame.width == shown_width_ && frame.height == shown_height_ && frame.rgb == shown_rgb_;
    if (!same) {
        if (frame.width != shown_width_ || frame.height != shown_height_ || !sdl_->texture) {
            sdl_->texture.reset(SDL_CreateTexture(sdl_->renderer.get(), SDL_PIXELFORMAT_RGB24,
                                                  SDL_TEXTUREACCESS_STREAMING, frame.width, frame.height));
            if (!sdl_->texture) {
                pump_events();
                return;
            }
            SDL_SetTextureScaleMode(sdl_->texture.get(), SDL_ScaleModeNearest);
            shown_width_ = frame.width;
            shown_height_ = frame.height;
        }
        shown_rgb_ = frame.rgb;
        SDL_UpdateTexture(sdl_->texture.get(), nullptr, shown_rgb_.data(), frame.width * 3);
        redraw_ = true;
    }
    pump_events();  // draws when something changed
}

void window_host::draw() {
    redraw_ = false;
    if (!sdl_->renderer || !sdl_->texture) return;
    int out_w = 0;
    int out_h = 0;
    if (SDL_GetRendererOutputSize(sdl_->renderer.get(), &out_w, &out_h) != 0) return;
    const window_rect r = window_letterbox(out_w, out_h);
    const SDL_Rect dst{r.x, r.y, r.w, r.h};
    SDL_SetRenderDrawColor(sdl_->renderer.get(), 0, 0, 0, 255);
    SDL_RenderClear(sdl_->renderer.get());
    SDL_RenderCopy(sdl_->renderer.get(), sdl_->texture.get(), nullptr, &dst);
    SDL_RenderPresent(sdl_->renderer.get());
}
