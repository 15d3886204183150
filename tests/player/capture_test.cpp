// The capture host on its own: scripted keys, headless keys from standard
// input, stop signals, and which frames count as flips.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "clock/clock.h"
#include "host/capture.h"
#include "host/pause.h"
#include "host/signals.h"
#include "tests/player/fixtures.h"
#include "tests/support/case_name.h"

namespace {

// Flips are told by the start address handed to vga_present, not by the pixels, so one fixed
// picture serves for every graphics frame here.
vga_frame graphics_frame() { return vga_frame{4, 1, false, {1, 2, 3, 4}, std::vector<std::uint8_t>(12)}; }
vga_frame text_frame() { return vga_frame{4, 1, true, {}, {}}; }

// Drains the host through the same two calls a program would use. The limit of 100 keys ends the
// loop if a host reports a key forever, so that the test fails and does not hang.
std::vector<int> read_all(capture_host& host) {
    std::vector<int> got;
    while (host.key_waiting() && got.size() < 100) got.push_back(host.read_key());
    return got;
}

TEST(CaptureHost, KeysWaitingComeFirstThenTheScriptedKeyAfterItsFlips) {
    capture_options o;
    o.keys_waiting = "ab";
    // Counted in flips, not in frames; each of the three frames below changes the start address
    // and so is a flip.
    o.key_after_flips = 2;
    o.key_after_flips_code = 'z';
    capture_host host(o);
    EXPECT_EQ(read_all(host), (std::vector<int>{'a', 'b'}));

    // After the mode set the host compares with start address 0, which makes the first frame at
    // 19200 flip number one.
    host.vga_video_mode(0x13);
    host.vga_present(graphics_frame(), {1000, 1, 19200});
    EXPECT_FALSE(host.key_waiting()) << "key after 2 flips came after 1";
    host.vga_present(graphics_frame(), {2000, 2, 0});
    EXPECT_EQ(read_all(host), (std::vector<int>{'z'}));
    host.vga_present(graphics_frame(), {3000, 3, 19200});
    EXPECT_FALSE(host.key_waiting()) << "the scripted key came twice";
    // With no key left, a read returns -1 at once.
    EXPECT_EQ(host.read_key(), -1);
}

struct present_step {
    bool text;
    std::uint16_t start;
};

struct flip_case {
    const char* name;
    std::vector<present_step> steps;  // after a BIOS mode set
    bool every_refresh;
    // In DoubleBuffered, steps 0 and 1 show the address the mode set left and do not count; step 2
    // moves to 19200, step 3 repeats it, and step 4 moves back, which gives {2, 4}.
    std::vector<std::int64_t> kept;  // time stamps (the step's index) of the frames kept
    // Stands apart from kept because the two can differ: EveryRefresh keeps all three frames, the
    // text one included, but counts one flip.
    std::size_t flips;
};

void PrintTo(const flip_case& c, std::ostream* os) { *os << c.name; }

class CaptureFlips : public ::testing::TestWithParam<flip_case> {};

TEST_P(CaptureFlips, KeepsTheFirstFrameOfEachNewStartAddress) {
    const auto& c = GetParam();
    capture_options o;
    o.keep_every_refresh = c.every_refresh;
    // Declared before the host, as the callback holds a reference to it.
    std::vector<std::int64_t> streamed;
    o.on_flip = [&](const capture_frame& f) { streamed.push_back(f.info.time_ns); };
    capture_host host(o);
    host.vga_video_mode(0x13);
    for (std::size_t i = 0; i < c.steps.size(); ++i)
        host.vga_present(c.steps[i].text ? text_frame() : graphics_frame(),
                         {static_cast<std::int64_t>(i), i, c.steps[i].start});
    std::vector<std::int64_t> kept;
    for (const auto& f : host.frames()) kept.push_back(f.info.time_ns);
    EXPECT_EQ(kept, c.kept);
    EXPECT_EQ(host.flips(), c.flips);
    // With every refresh kept, the list also holds frames that are no flips, so it says nothing
    // about what on_flip receives.
    if (!c.every_refresh) {
        EXPECT_EQ(streamed, c.kept) << "on_flip is handed the flips";
    }
}

INSTANTIATE_TEST_SUITE_P(
    CaptureHost, CaptureFlips,
    ::testing::Values(
        flip_case{
            "DoubleBuffered", {{false, 0}, {false, 0}, {false, 19200}, {false, 19200}, {false, 0}}, false, {2, 4}, 2},
        flip_case{"FirstFrameAlreadyFlipped", {{false, 19200}, {false, 0}}, false, {0, 1}, 2},
        flip_case{"TextFramesAreNoFlips", {{true, 0}, {true, 0}, {false, 0}}, false, {}, 0},
        flip_case{"EveryRefresh", {{false, 0}, {false, 19200}, {true, 0}}, true, {0, 1, 2}, 1}),
    test_support::case_name());

TEST(CaptureHost, CollectsOutput) {
    capture_host host;
    host.write_output("Flic ");
    host.write_output("statistics:\n");
    EXPECT_EQ(host.output(), "Flic statistics:\n");
}

TEST(CaptureHost, StopSignalIsAKeyThatAReadConsumes) {
    capture_options o;
    o.stop_on_signals = true;
    // A new host for each signal, so the second round starts with no stop pending from the first.
    for (int sig : {SIGINT, SIGTERM}) {
        capture_host host(o);
        EXPECT_FALSE(host.key_waiting());
        // std::raise returns after the handler has run, so the checks below need no waiting.
        // Without the host's handler, the default action of either signal would end the test
        // program.
        std::raise(sig);
        EXPECT_TRUE(host.interrupt_pending()) << "signal " << sig;
        EXPECT_EQ(read_all(host), (std::vector<int>{stop_signal_key})) << "signal " << sig;
        // Reading the key uses up the stop request but not the record of which signal came.
        EXPECT_EQ(stop_signal_last(), sig);
    }
}

TEST(CaptureHost, StopSignalHandlersAreGivenBack) {
    struct sigaction before {};
    // With a null new action, sigaction just reports the current one, so none of the three queries
    // disturbs what it measures.
    sigaction(SIGTERM, nullptr, &before);
    {
        // The inner scope ends the object's life before the last query; its destructor is what
        // must put the old handler back.
        stop_signals held;
        struct sigaction during {};
        sigaction(SIGTERM, nullptr, &during);
        EXPECT_NE(during.sa_handler, before.sa_handler);
    }
    struct sigaction after {};
    sigaction(SIGTERM, nullptr, &after);
    EXPECT_EQ(after.sa_handler, before.sa_handler);
}

TEST(CaptureHost, HeadlessKeysComeFromStandardInputWithoutBlocking) {
    // Created before the host, so that standard input is the pipe by the time the host looks for
    // keys. It stays open and empty at first, where a blocking read would hang the test.
    player_test::stdin_pipe in;
    capture_host host(capture_headless_options());
    EXPECT_FALSE(host.key_waiting()) << "an empty, open pipe holds no key";
    in.send("k\x1b");
    EXPECT_EQ(read_all(host), (std::vector<int>{'k', 0x1B}));
    // Once the writer is closed, a read reports end of input again and again; the host must turn
    // that into a single key and then be silent.
    in.close_writer();
    EXPECT_EQ(read_all(host), (std::vector<int>{dos_stdin_keys::end_of_input_key})) << "end of input is one key, once";
    EXPECT_FALSE(host.key_waiting()) << "end of input came as a key twice";
    EXPECT_EQ(host.read_key(), -1);
}

TEST(CaptureHost, FailingFlipCallbackIsKeptAndStopsTheRunAsAKey) {
    int calls = 0;
    capture_options o;
    o.on_flip = [&](const capture_frame&) {
        ++calls;
        throw std::runtime_error("disk full");
    };
    capture_host host(o);
    host.vga_video_mode(0x13);
    // Checked before the failure as well, so that the pending interrupt seen later can be put down
    // to the exception.
    EXPECT_FALSE(host.interrupt_pending());
    EXPECT_NO_THROW(host.vga_present(graphics_frame(), {1000, 1, 19200}));
    ASSERT_TRUE(host.failure());
    EXPECT_TRUE(host.interrupt_pending()) << "a long frame delay would not be cut short";
    // This frame is a second flip, so a callback still in use would raise calls to 2.
    host.vga_present(graphics_frame(), {2000, 2, 0});
    EXPECT_EQ(calls, 1) << "a flip was handed on after the failure";
    EXPECT_EQ(read_all(host), (std::vector<int>{0x1B}));
    // Rethrowing the stored exception shows that its type and text survived, so a caller can
    // report the cause once the run has stopped.
    try {
        std::rethrow_exception(host.failure());
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "disk full");
    }
}

// These options keep no frames, so a long run does not pile up pictures in memory, yet the flip
// count must go on working without them.
TEST(CaptureHost, HeadlessKeepsNoFramesButCountsFlips) {
    capture_host host(capture_headless_options());
    EXPECT_EQ(host.clock(), vga_clock_kind::wall_time);
    host.vga_video_mode(0x13);
    host.vga_present(graphics_frame(), {1, 1, 19200});
    EXPECT_TRUE(host.frames().empty());
    EXPECT_EQ(host.flips(), 1u);
}

// The Pause key's rule as every host applies it, the clock held between.
TEST(Pause, ThePauseKeyHoldsTheClockUntilTheNextKeystrokeAndBothAreSwallowed) {
    using press = pause_state::press;
    struct step {
        press p;
        bool taken;   // the program must not see it
        bool paused;  // afterwards; the clock is held exactly then
    };
    struct row {
        const char* what;
        std::vector<step> steps;
    };
    // While paused, no_key is swallowed but does not resume, whereas unpaused it passes like any
    // key. The last row ends while still paused, which is what gives the check after the inner
    // scope its meaning.
    const row rows[] = {
        {"keys pass while not paused", {{press::key, false, false}, {press::no_key, false, false}}},
        {"a key resumes", {{press::pause_key, true, true}, {press::key, true, false}, {press::key, false, false}}},
        {"pause again resumes", {{press::pause_key, true, true}, {press::pause_key, true, false}}},
        {"shift alone does not resume",
         {{press::pause_key, true, true}, {press::no_key, true, true}, {press::key, true, false}}},
        {"a second pause after the first",
         {{press::pause_key, true, true}, {press::key, true, false}, {press::pause_key, true, true}}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        // The clock is global, so each row starts from a reset one.
        clock_reset();
        {
            // Lives in its own scope so that its destructor runs before the final check; the clock
            // must be released even when no key ended the pause.
            pause_state pause;
            int n = 0;
            for (const step& s : r.steps) {
                ++n;
                EXPECT_EQ(pause.take(s.p), s.taken) << "press " << n;
                EXPECT_EQ(pause.paused(), s.paused) << "press " << n;
                EXPECT_EQ(clock_held(), s.paused) << "press " << n;
            }
        }
        EXPECT_FALSE(clock_held()) << "the pause outlived its host";
    }
}

}  // namespace
