// The DOS stand-ins over a scripted console: key codes, the millisecond
// wait on the virtual clock, the heap, printing and the process end.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "dos/dos.h"
#include "tests/player/fixtures.h"
#include "tests/support/case_name.h"
#include "vga/vga.h"

namespace {

// A console that hands out the codes it was given, one per read.
struct script_console : dos_console {
    // The front code is the next key. A code below 0x100 is a plain character or one half of a
    // split key; a larger one is a whole BIOS key word, as the cases below show.
    std::deque<int> codes;
    std::string printed;
    bool interrupted = false;

    bool key_waiting() override { return !codes.empty(); }
    // An empty script gives -1 rather than blocking, so a read too many shows up as a wrong value
    // and not as a hung test.
    int read_key() override {
        if (codes.empty()) return -1;
        const int c = codes.front();
        codes.pop_front();
        return c;
    }
    void write_output(std::string_view text) override { printed.append(text); }
    bool interrupt_pending() override { return interrupted; }
};

// Installs the console on the virtual clock for one test.
class Dos : public ::testing::Test {
protected:
    // The adapter is reset and its clock made virtual before any test body runs, so waits move
    // emulated time and no test inherits the time or registers of the one before.
    void SetUp() override {
        vga_reset();
        vga_set_clock(vga_clock_kind::virtual_time);
        dos_set_console(&console);
    }
    // The DOS layer's console pointer refers to a member of this fixture, so it is taken back
    // before the fixture is destroyed. Blocks and heap limit are shared by the whole process and
    // would otherwise carry over into the next test.
    void TearDown() override {
        dos_set_console(nullptr);
        dos_free_all();
        dos_set_heap_limit(dos_heap_unlimited);
    }

    // Every code the player's drain would read.
    std::vector<int> drain() {
        // The cap of 100 ends the loop if the key test never turns false; the comparison in the
        // test then fails instead of the run hanging.
        std::vector<int> got;
        while (dos_key_waiting() && got.size() < 100) got.push_back(dos_read_key());
        return got;
    }

    script_console console;
};

struct key_case {
    const char* name;
    std::vector<int> from_host;  // codes or BIOS key words the host hands over
    std::vector<int> read;       // what the program reads
};

// GoogleTest finds this overload through the argument's namespace and prints the case's name in
// messages, in place of the raw bytes of the struct.
void PrintTo(const key_case& c, std::ostream* os) { *os << c.name; }

class DosKeys : public Dos, public ::testing::WithParamInterface<key_case> {};

TEST_P(DosKeys, ReadAsTheProgramSeesThem) {
    const auto& c = GetParam();
    console.codes.assign(c.from_host.begin(), c.from_host.end());
    EXPECT_EQ(drain(), c.read);
}

// A word with a low byte of 0 or 0xE0 becomes two reads: 0x4800 and 0x48E0 both give 0, then the
// high byte 0x48. Another low byte is the character itself and the high byte is dropped: 0x1E61
// gives just 0x61. Codes the host has already split pass through unchanged.
INSTANTIATE_TEST_SUITE_P(Dos, DosKeys,
                         ::testing::Values(key_case{"PlainCharacters", {'a', 0x1B, '\r'}, {'a', 0x1B, '\r'}},
                                           key_case{"ArrowAsBiosWord", {0x4800}, {0, 0x48}},
                                           key_case{"GreyArrowAsBiosWord", {0x48E0}, {0, 0x48}},
                                           key_case{"FunctionKeyThenCharacter", {0x3B00, 'x'}, {0, 0x3B, 'x'}},
                                           key_case{"CharacterKeyAsBiosWord", {0x1E61}, {0x61}},
                                           key_case{"HostSplitsTheExtendedKeyItself", {0, 0x4D}, {0, 0x4D}},
                                           key_case{"NoKeys", {}, {}}),
                         test_support::case_name());

TEST_F(Dos, KeyTestDoesNotConsume) {
    console.codes = {'q'};
    EXPECT_TRUE(dos_key_waiting());
    EXPECT_TRUE(dos_key_waiting());
    EXPECT_EQ(dos_read_key(), 'q');
    EXPECT_FALSE(dos_key_waiting());
}

TEST_F(Dos, ScanCodeOfAnExtendedKeyIsWaitingAfterItsZero) {
    // The console gives up its one code at the first read and is then empty, so the waiting scan
    // code can come only from what the DOS layer itself keeps between two reads.
    console.codes = {0x5000};
    ASSERT_EQ(dos_read_key(), 0);
    EXPECT_TRUE(dos_key_waiting()) << "the scan code of the down arrow is not reported as waiting";
    EXPECT_EQ(dos_read_key(), 0x50);
    EXPECT_FALSE(dos_key_waiting());
}

TEST_F(Dos, WaitAdvancesTheClockByItsCount) {
    // 0 must leave the clock alone and 65535 is the longest wait the 16-bit count can hold. That
    // one is 65,535,000,000 ns, more than 32 bits, so the product is formed in 64 bits.
    for (std::uint16_t ms :
         {std::uint16_t{0}, std::uint16_t{1}, std::uint16_t{71}, std::uint16_t{4464}, std::uint16_t{65535}}) {
        const std::int64_t before = vga_now_ns();
        dos_wait_ms(ms);
        EXPECT_EQ(vga_now_ns() - before, std::int64_t{ms} * 1'000'000) << "wait of " << ms << " ms";
    }
}

TEST_F(Dos, PendingInterruptCutsTheWaitShort) {
    // The flag stays set for the whole wait. Of the 65535 ms asked for, less than 50 ms may pass
    // on the virtual clock.
    console.interrupted = true;
    const std::int64_t before = vga_now_ns();
    dos_wait_ms(65535);
    EXPECT_LT(vga_now_ns() - before, std::int64_t{50'000'000});
}

TEST_F(Dos, AllocationIsWholeAndCleared) {
    // The sizes include zero bytes, which must still give a non-null pointer, and both sides of
    // the 16-bit limit. Blocks stay allocated until TearDown, and each is filled with 0xA5 after
    // its check.
    for (std::uint32_t bytes : {0u, 1u, 65535u, 65536u, 76800u, 1u << 22}) {
        auto* block = static_cast<std::uint8_t*>(dos_alloc(bytes));
        ASSERT_NE(block, nullptr) << bytes << " bytes";
        for (std::uint32_t i = 0; i < bytes; ++i) ASSERT_EQ(block[i], 0) << "byte " << i << " of a block of " << bytes;
        // The sanitizers catch a block smaller than asked for.
        if (bytes > 0) std::memset(block, 0xA5, bytes);
    }
}

TEST_F(Dos, AllocationBeyondTheHeapIsNullNeverSmaller) {
    // The limit counts the sum of live blocks: 60,000 leaves 40,000. The refused second request
    // must take nothing, or the 40,000 that follows would no longer fit exactly.
    dos_set_heap_limit(100'000);
    EXPECT_NE(dos_alloc(60'000), nullptr);
    EXPECT_EQ(dos_alloc(60'000), nullptr) << "only 40000 bytes were left";
    EXPECT_NE(dos_alloc(40'000), nullptr);
    EXPECT_EQ(dos_alloc(1), nullptr);
    dos_free_all();
    EXPECT_NE(dos_alloc(100'000), nullptr) << "freeing everything gives the whole heap back";
    // The heap is full here. In 32 bits, 100,000 + 0xFFFFFFFF would wrap to 99,999 and seem to fit
    // below the limit, so the size must be compared without wrapping.
    EXPECT_EQ(dos_alloc(0xFFFFFFFFu), nullptr);
}

TEST_F(Dos, PrintfFormatsToTheConsole) {
    dos_printf("%ux%u %lu ms.\n", 256u, 200u, 70000ul);
    dos_printf("%s", "");
    EXPECT_EQ(console.printed, "256x200 70000 ms.\n");
}

TEST_F(Dos, ExitThrowsItsStatus) {
    for (int status : {0, 1}) {
        try {
            dos_exit(status);
            // Reached only when dos_exit comes back; the exception is the way a status leaves the
            // program.
            ADD_FAILURE() << "dos_exit returned";
        } catch (const dos_exit_request& e) {
            EXPECT_EQ(e.status, status);
        }
    }
}

// With no console installed the program's own standard input and output
// stand in: each byte a key, end of input one key once, never blocking.
TEST(DosWithoutConsole, UsesStandardInputAndOutput) {
    dos_set_console(nullptr);
    // The pipe takes the place of descriptor 0 before the first key test and the old input returns
    // when `in` goes out of scope.
    player_test::stdin_pipe in;
    EXPECT_FALSE(dos_key_waiting()) << "an empty, open pipe holds no key";
    in.send("y\r");
    EXPECT_TRUE(dos_key_waiting());
    EXPECT_TRUE(dos_key_waiting()) << "the key test consumed the key";
    EXPECT_EQ(dos_read_key(), 'y');
    EXPECT_EQ(dos_read_key(), '\r');
    // This closes the pipe's only write end, which is what makes a read see end of input instead
    // of an empty pipe that may still fill.
    in.close_writer();
    EXPECT_TRUE(dos_key_waiting()) << "end of input is a key";
    EXPECT_EQ(dos_read_key(), dos_stdin_keys::end_of_input_key);
    EXPECT_FALSE(dos_key_waiting()) << "end of input came as a key twice";
    EXPECT_EQ(dos_read_key(), -1);

    ::testing::internal::CaptureStdout();
    dos_printf("frame delay: %lu ms.\n", 936214ul);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "frame delay: 936214 ms.\n");
}

}  // namespace
