// The terminal host's writer: whole redraws go out to a file descriptor opened
// non-blocking, never waiting, so a slow terminal costs dropped pictures
// rather than the animation's pacing.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Writes whole redraws to a file descriptor opened non-blocking, never waiting.
class terminal_writer {
public:
    // `limit`: the largest redraw it takes; a larger one is refused whole.
    terminal_writer(int fd, std::size_t limit);

    // Writes what the descriptor takes now of the redraw in progress; true
    // when nothing is left of it.
    bool flush();
    // Starts writing one redraw. False, and nothing of it written, when the
    // previous redraw is still going out or this one is over the limit: the
    // caller drops it. Control sequences that must not be lost (entering and
    // leaving the alternate screen) go through here too, first.
    bool submit(std::string_view redraw);
    bool busy() const { return done_ < buffer_.size(); }
    std::size_t pending() const { return buffer_.size() - done_; }
    // Waits up to timeout_ms (negative: as long as it takes) for the rest to
    // go out; true when it all did, or the terminal is gone.
    bool drain(int timeout_ms);
    // Forgets what is left (the terminal stopped taking output).
    void abandon();

private:
    int fd_;
    std::size_t limit_;
    std::string buffer_;
    std::size_t done_ = 0;
};
