// Register blocks through their ports: read-back, CRTC write protection, the
// attribute flip-flop, the DAC's stepping, 16-bit port writes, the trace,
// BIOS mode tables and the machine reset.
#include <cstdio>
#include <string>
#include <vector>

#include "tests/vga/support.h"

using namespace vga_test;

namespace {

// Two digits are the least it prints, not the most: index 0Dh comes out as 0Dh and port 3C4h as
// 3C4h. The eight bytes hold six digits, the h and the terminator, more than a 16-bit port needs.
std::string hex(unsigned v) {
    char b[8];
    std::snprintf(b, sizeof b, "%02Xh", v);
    return b;
}

TEST_F(Adapter, IndexedRegistersReadBackAtTheirDataPorts) {
    bios_set_video_mode(0x13);
    struct block {
        const char* name;
        std::uint16_t index_port;
        std::uint8_t index;
        std::uint8_t value;
        // A second way to the register, by index alone, so that a wrong value at the data port can
        // be told from a wrong value stored.
        std::uint8_t (*view)(std::uint8_t);
    };
    // The CRTC rows use indices 13h, 0Ch and 18h, outside the 00h to 07h that mode 13h leaves
    // write-protected, so nothing has to be unlocked first.
    const block cases[] = {
        {"Sequencer Map Mask", ports::sequencer_address, seq_reg::map_mask, 0x05, vga_seq_reg},
        {"Sequencer Memory Mode", ports::sequencer_address, seq_reg::memory_mode, 0x06, vga_seq_reg},
        {"Graphics Read Map Select", ports::graphics_address, gc_reg::read_map_select, 0x03, vga_gc_reg},
        {"Graphics Bit Mask", ports::graphics_address, gc_reg::bit_mask, 0x5A, vga_gc_reg},
        {"CRTC Offset", ports::crtc_address, crtc_reg::offset, 0x2D, vga_crtc_reg},
        {"CRTC Start Address High", ports::crtc_address, crtc_reg::start_address_high, 0x4B, vga_crtc_reg},
        {"CRTC Line Compare", ports::crtc_address, crtc_reg::line_compare, 0x8F, vga_crtc_reg},
    };
    for (const block& c : cases) {
        vga_out8(c.index_port, c.index);
        vga_out8(static_cast<std::uint16_t>(c.index_port + 1), c.value);
        // The index goes out again before the load, so the read-back does not lean on what the
        // data write left in the address register.
        vga_out8(c.index_port, c.index);
        EXPECT_EQ(vga_in8(static_cast<std::uint16_t>(c.index_port + 1)), c.value) << c.name << " read at its data port";
        EXPECT_EQ(c.view(c.index), c.value) << c.name << " in the register file";
    }
    // This register has no index, and it is written at one port and read at another, so it cannot
    // be a row of the table. E7h has bit 0 set, which keeps the CRTC at 3Dxh.
    vga_out8(ports::misc_output_write, 0xE7);
    EXPECT_EQ(vga_in8(ports::misc_output_read), 0xE7) << "Miscellaneous Output reads back at 3CCh";
}

TEST_F(Adapter, SixteenBitWriteEqualsIndexThenData) {
    // Each case on a fresh machine: out16 must leave the same registers as the
    // two byte writes, and be traced as one operation.
    // The index in the low byte, the value in the high byte.
    const std::pair<std::uint16_t, std::uint16_t> cases[] = {{ports::sequencer_address, 0x0F02},
                                                             {ports::sequencer_address, 0x0604},
                                                             {ports::graphics_address, 0x0204},
                                                             {ports::crtc_address, 0x4B0C},
                                                             {ports::crtc_address, 0x2813}};
    for (const auto& [port, value] : cases) {
        vga_reset();
        bios_set_video_mode(0x13);
        vga_out8(port, static_cast<std::uint8_t>(value & 0xFF));
        vga_out8(static_cast<std::uint16_t>(port + 1), static_cast<std::uint8_t>(value >> 8));
        // For 0604h the index is 04h and the value 06h: the low byte goes to the port itself, the
        // high byte to the port above it.
        const std::uint8_t index = value & 0xFF;
        // Any port other than the Sequencer's and the Graphics Controller's is read as the CRTC's,
        // here and for by_word, so a case for another block needs a branch in both.
        const std::uint8_t by_bytes = port == ports::sequencer_address  ? vga_seq_reg(index)
                                      : port == ports::graphics_address ? vga_gc_reg(index)
                                                                        : vga_crtc_reg(index);

        vga_reset();
        bios_set_video_mode(0x13);
        // Turned on after the mode set, which would otherwise be recorded as an operation of its
        // own and spoil the count of one.
        vga_trace(true);
        vga_out16(port, value);
        const auto ops = vga_trace_take();
        const std::uint8_t by_word = port == ports::sequencer_address  ? vga_seq_reg(index)
                                     : port == ports::graphics_address ? vga_gc_reg(index)
                                                                       : vga_crtc_reg(index);
        EXPECT_EQ(by_word, by_bytes) << "port " << hex(port) << " index " << hex(index);
        // Two ways that both stored nothing would still agree, so the value itself is checked too.
        // 0604h moves Memory Mode from mode 13h's 0Eh to 06h, while 0F02h and 2813h send what mode
        // 13h has already loaded.
        EXPECT_EQ(by_word, value >> 8) << "port " << hex(port) << " index " << hex(index);
        // Stops the test here on a wrong count, because the checks below read ops[0].
        ASSERT_EQ(ops.size(), 1u) << "port " << hex(port);
        EXPECT_EQ(ops[0].kind, vga_port_op::out16);
        EXPECT_EQ(ops[0].port, port);
        EXPECT_EQ(ops[0].value, value);
    }
}

TEST_F(Adapter, ProtectBitLocksTimingButNotLineCompareBit8) {
    bios_set_video_mode(0x13);  // leaves 11h = 8Eh: protected
    // The loop below means something only while the lock is on, so the test ends here without it.
    ASSERT_TRUE(vga_crtc_reg(crtc_reg::vertical_retrace_end) & vertical_retrace_end_bits::protect);
    for (std::uint8_t i = crtc_reg::horizontal_total; i <= crtc_reg::overflow; ++i) {
        const std::uint8_t before = vga_crtc_reg(i);
        // The complement differs from the stored value in all eight bits, so any bit that gets
        // through shows. Horizontal Total holds 5Fh, is sent A0h and must stay 5Fh; in 07h the one
        // bit that may flip is bit 4, hence the exclusive or below.
        crtc(i, static_cast<std::uint8_t>(~before));
        const std::uint8_t expected =
            i == crtc_reg::overflow ? static_cast<std::uint8_t>(before ^ overflow_bits::line_compare_8) : before;
        EXPECT_EQ(vga_crtc_reg(i), expected) << "CRTC " << hex(i) << " while protected";
    }
    crtc(crtc_reg::maximum_scan_line, 0x01);
    EXPECT_EQ(vga_crtc_reg(crtc_reg::maximum_scan_line), 0x01) << "09h is never protected";

    // Clears the protect bit and keeps the rest of 11h, so 8Eh becomes 0Eh. Register 11h lies
    // outside the locked range, which is why the lock can be opened through the same ports.
    crtc(crtc_reg::vertical_retrace_end,
         static_cast<std::uint8_t>(vga_crtc_reg(crtc_reg::vertical_retrace_end) & ~vertical_retrace_end_bits::protect));
    crtc(crtc_reg::vertical_total, 0x0D);
    crtc(crtc_reg::overflow, 0x3E);
    EXPECT_EQ(vga_crtc_reg(crtc_reg::vertical_total), 0x0D) << "CRTC 06h once unprotected";
    EXPECT_EQ(vga_crtc_reg(crtc_reg::overflow), 0x3E) << "CRTC 07h once unprotected";

    crtc(crtc_reg::vertical_retrace_end, 0xAC);  // protection back on, as the 320x240 table does
    // 3Eh and 2Eh differ in bit 4 alone, the Line Compare bit that the lock leaves open.
    crtc(crtc_reg::overflow, 0x2E);
    EXPECT_EQ(vga_crtc_reg(crtc_reg::overflow), 0x2E) << "bit 4 of 07h cleared under protection, the rest kept";
    crtc(crtc_reg::horizontal_total, 0x12);
    // 5Fh is still mode 13h's own value: this register was written in the loop and just above,
    // both times under protection, and not in the unlocked stretch between.
    EXPECT_EQ(vga_crtc_reg(crtc_reg::horizontal_total), 0x5F) << "Horizontal Total under protection";
}

TEST_F(Adapter, AttributeFlipFlopAlternatesAndStatusReadResetsIt) {
    bios_set_video_mode(0x13);
    // 33h and 30h: PEL Panning and Mode Control, with the display bit.
    vga_in8(ports::input_status_1);
    // Index 13h plus 20h, the bit that keeps the palette connected to the display while the
    // register is written.
    vga_out8(ports::attribute_address, 0x33);
    vga_out8(ports::attribute_address, 0x04);
    EXPECT_EQ(vga_attr_reg(attr_reg::horizontal_pel_panning), 0x04) << "index then data: PEL Panning";
    EXPECT_EQ(vga_in8(ports::attribute_address), 0x33) << "3C0h reads the index with its display bit";
    EXPECT_EQ(vga_in8(ports::attribute_data_read), 0x04) << "3C1h reads the data";

    // A data read does not move the flip-flop: the next write is an index.
    vga_out8(ports::attribute_address, 0x30);
    vga_out8(ports::attribute_address, 0x61);
    // Had the load at 3C1h moved the flip-flop, 30h would have gone into PEL Panning as data and
    // 61h would have been taken as an index, so this check and the next would both fail.
    EXPECT_EQ(vga_attr_reg(attr_reg::mode_control), 0x61) << "Mode Control after a data read at 3C1h";
    EXPECT_EQ(vga_attr_reg(attr_reg::horizontal_pel_panning), 0x04) << "PEL Panning untouched";

    // Half-way: an index written, then 3DAh read; the next byte is an index again.
    vga_out8(ports::attribute_address, 0x33);
    vga_in8(ports::input_status_1);
    vga_out8(ports::attribute_address, 0x30);
    vga_out8(ports::attribute_address, 0x41);
    // Without the status read, 30h would be the data for index 13h and 41h the next index. Mode
    // Control held 61h until now, so 41h shows that the write arrived.
    EXPECT_EQ(vga_attr_reg(attr_reg::mode_control), 0x41) << "Mode Control written after the flip-flop reset";
    EXPECT_EQ(vga_attr_reg(attr_reg::horizontal_pel_panning), 0x04)
        << "PEL Panning must not take the byte meant as an index";
}

TEST_F(Adapter, DacStepsAfterEveryThirdComponentAndReadsBack) {
    // Entry n starts at byte 3 x n, so entry 12 has its red at 36, green at 37 and blue at 38. The
    // old red is kept to show later that a part-sent entry changes nothing.
    const std::uint8_t entry_12_red = vga_dac()[36];
    vga_out8(ports::pel_address_write, 10);
    // Eight bytes fill entries 10 and 11 and leave entry 12 one short. The DAC keeps the low six
    // bits: FFh becomes 63, 40h becomes 0 and 3Fh stays 63.
    const std::uint8_t sent[] = {1, 2, 3, 0xFF, 0x40, 0x3F, 7, 8};
    for (std::uint8_t v : sent) vga_out8(ports::pel_data, v);
    // Fetched once and read again after later writes, so the checks below count on the pointer
    // showing the live palette and not a copy.
    const std::uint8_t* dac = vga_dac();
    const std::uint8_t expected[] = {1, 2, 3, 63, 0, 63};
    for (int k = 0; k < 6; ++k)
        EXPECT_EQ(dac[30 + k], expected[k]) << "entry " << 10 + k / 3 << " component " << k % 3 << " (6 bits kept)";
    EXPECT_EQ(dac[36], entry_12_red) << "entry 12 is stored only when its third component arrives";
    // The ninth byte completes entry 12, and the red 7 and green 8 sent earlier are stored along
    // with it.
    vga_out8(ports::pel_data, 9);
    EXPECT_EQ(dac[36], 7) << "entry 12 red";
    EXPECT_EQ(dac[38], 9) << "entry 12 blue";

    // Six loads from here cover entries 11 and 12, so the read address has to step after the third
    // one just as the write address does.
    vga_out8(ports::pel_address_read, 11);
    EXPECT_EQ(vga_in8(ports::dac_state), dac_state_reading) << "DAC state after a read address";
    const std::uint8_t back[] = {63, 0, 63, 7, 8, 9};
    for (int k = 0; k < 6; ++k)
        EXPECT_EQ(vga_in8(ports::pel_data), back[k]) << "read-back of entry " << 11 + k / 3 << " component " << k % 3;

    vga_out8(ports::pel_address_write, 255);
    // The first three bytes fill entry 255 and the next three land in entry 0.
    for (int k = 0; k < 6; ++k) vga_out8(ports::pel_data, 20);
    EXPECT_EQ(dac[std::size_t{255} * 3], 20) << "entry 255";
    EXPECT_EQ(dac[0], 20) << "the write address wraps from 255 to entry 0";
}

TEST_F(Adapter, TraceRecordsEveryKindInOrderAndStops) {
    vga_trace(true);
    interrupts_off();
    vga_out16(ports::crtc_address, 0x000D);
    // The status depends on where the beam is, so the value returned here is kept and used as the
    // expected one.
    const std::uint8_t status = vga_in8(ports::input_status_1);
    interrupts_on();
    // A mode set counts as one operation with port 0 and the mode as its value, not as the
    // register writes that make it up.
    bios_set_video_mode(0x13);
    vga_out8(ports::pel_address_write, 5);
    const auto ops = vga_trace_take();
    const vga_port_op expected[] = {{vga_port_op::irq_off, 0, 0},
                                    {vga_port_op::out16, ports::crtc_address, 0x000D},
                                    {vga_port_op::in8, ports::input_status_1, status},
                                    {vga_port_op::irq_on, 0, 0},
                                    {vga_port_op::bios_mode, 0, 0x13},
                                    {vga_port_op::out8, ports::pel_address_write, 5}};
    // The loop runs to ops.size() and indexes expected with the same k, so a longer record must
    // stop the test here.
    ASSERT_EQ(ops.size(), std::size(expected));
    for (std::size_t k = 0; k < ops.size(); ++k) {
        EXPECT_EQ(ops[k].kind, expected[k].kind) << "operation " << k;
        EXPECT_EQ(ops[k].port, expected[k].port) << "operation " << k;
        EXPECT_EQ(ops[k].value, expected[k].value) << "operation " << k;
    }
    // The trace is still on at this point, so the empty result comes from the take before it and
    // not from switching off.
    EXPECT_TRUE(vga_trace_take().empty()) << "taking clears the record";
    vga_trace(false);
    vga_out8(ports::pel_address_write, 6);
    EXPECT_TRUE(vga_trace_take().empty()) << "nothing is recorded once the trace is off";
}

TEST_F(Adapter, InterruptMaskIsTracked) {
    // The starting state is checked first, so that going off and back on shows both calls moving
    // the mask.
    EXPECT_TRUE(vga_interrupts_enabled());
    interrupts_off();
    EXPECT_FALSE(vga_interrupts_enabled());
    interrupts_on();
    EXPECT_TRUE(vga_interrupts_enabled());
}

TEST_F(Adapter, BiosModesLoadTheStandardTables) {
    struct reg {
        const char* name;
        // Lets rows from four register blocks share one loop, since the accessors have the same
        // signature.
        std::uint8_t (*view)(std::uint8_t);
        std::uint8_t index;
        std::uint8_t mode_13h;
        std::uint8_t mode_03h;
    };
    const reg table[] = {
        {"Sequencer Clocking Mode", vga_seq_reg, seq_reg::clocking_mode, 0x01, 0x00},
        {"Sequencer Map Mask", vga_seq_reg, seq_reg::map_mask, 0x0F, 0x03},
        {"Sequencer Memory Mode", vga_seq_reg, seq_reg::memory_mode, 0x0E, 0x02},
        {"CRTC Horizontal Total", vga_crtc_reg, crtc_reg::horizontal_total, 0x5F, 0x5F},
        {"CRTC Vertical Total", vga_crtc_reg, crtc_reg::vertical_total, 0xBF, 0xBF},
        {"CRTC Maximum Scan Line", vga_crtc_reg, crtc_reg::maximum_scan_line, 0x41, 0x4F},
        {"CRTC Vertical Retrace End", vga_crtc_reg, crtc_reg::vertical_retrace_end, 0x8E, 0x8E},
        {"CRTC Offset", vga_crtc_reg, crtc_reg::offset, 0x28, 0x28},
        {"CRTC Underline Location", vga_crtc_reg, crtc_reg::underline_location, 0x40, 0x1F},
        {"CRTC Mode Control", vga_crtc_reg, crtc_reg::mode_control, 0xA3, 0xA3},
        {"CRTC Line Compare", vga_crtc_reg, crtc_reg::line_compare, 0xFF, 0xFF},
        {"Graphics Mode", vga_gc_reg, gc_reg::graphics_mode, 0x40, 0x10},
        {"Graphics Miscellaneous", vga_gc_reg, gc_reg::miscellaneous, 0x05, 0x0E},
        {"Attribute Mode Control", vga_attr_reg, attr_reg::mode_control, 0x41, 0x0C},
        {"Attribute PEL Panning", vga_attr_reg, attr_reg::horizontal_pel_panning, 0x00, 0x08},
    };
    for (const std::uint8_t mode : {std::uint8_t{0x13}, std::uint8_t{0x03}}) {
        // From a machine left in another state.
        bios_set_video_mode(mode == 0x13 ? 0x03 : 0x13);
        // The other mode went in just before, so a register this call failed to load would still
        // hold that mode's value wherever the two columns differ.
        bios_set_video_mode(mode);
        for (const reg& r : table)
            EXPECT_EQ(r.view(r.index), mode == 0x13 ? r.mode_13h : r.mode_03h) << r.name << " after mode " << hex(mode);
        // Checked apart from the table because its accessor takes no index. 63h and 67h differ in
        // bit 2, part of the dot clock selection.
        EXPECT_EQ(vga_misc_output(), mode == 0x13 ? 0x63 : 0x67) << "Miscellaneous Output after mode " << hex(mode);
    }
    // The loop ends in text mode, so mode 13h is set again to load the palette examined here.
    bios_set_video_mode(0x13);
    const std::uint8_t* dac = vga_dac();
    EXPECT_EQ(dac[std::size_t{15} * 3], 63) << "mode 13h palette entry 15 is white";
    // Component 2 of entry 1, byte 5 of the palette. Components run from 0 to 63, so 42 is two
    // thirds of full blue.
    EXPECT_EQ(dac[std::size_t{1} * 3 + 2], 42) << "mode 13h palette entry 1 is blue";
    EXPECT_EQ(dac[std::size_t{31} * 3], 63) << "mode 13h palette entry 31 is the brightest grey";
    EXPECT_EQ(dac[std::size_t{32} * 3 + 2], 63) << "mode 13h palette entry 32 starts the hue wheel at blue";
}

TEST_F(Adapter, BiosModeTellsTheSinkAndUnknownModesChangeNothing) {
    struct modes : vga_frame_sink {
        std::vector<int> seen;
        void vga_video_mode(std::uint8_t m) override { seen.push_back(m); }
        void vga_present(const vga_frame&, const vga_frame_info&) override {}
    } sink;
    vga_set_frame_sink(&sink);
    bios_set_video_mode(0x13);
    bios_set_video_mode(0x12);  // not a mode this BIOS sets
    EXPECT_EQ(vga_misc_output(), 0x63) << "an unknown mode leaves mode 13h in force";
    bios_set_video_mode(0x03);
    // Three calls but two notices, in calling order: the sink must not hear of the mode that was
    // refused.
    EXPECT_EQ(sink.seen, (std::vector<int>{0x13, 0x03}));
}

TEST_F(Adapter, ResetRestoresTheBootState) {
    bios_set_video_mode(0x13);
    seq(seq_reg::map_mask, 0x01);
    vga_window_write8(100, 0xAB);
    // One component of three is sent, so the reset also meets a DAC entry left half written.
    vga_out8(ports::pel_address_write, 0);
    vga_out8(ports::pel_data, 5);
    interrupts_off();
    vga_trace(true);
    vga_set_clock(vga_clock_kind::virtual_time);
    // Moves the clock on by 5 ms, so that the zero expected after the reset cannot be a clock that
    // had not yet run.
    vga_sleep_ns(5'000'000);
    vga_reset();
    EXPECT_EQ(vga_now_ns(), 0) << "clock";
    EXPECT_TRUE(vga_interrupts_enabled()) << "interrupt mask";
    EXPECT_EQ(vga_misc_output(), 0x67) << "text mode 03h is in force";
    // In text mode plane 0 holds the character codes, and 20h is the space. The ABh stored at this
    // offset in mode 13h must be gone.
    EXPECT_EQ(vga_plane_byte(0, 100), 0x20) << "text memory holds blanks";
    EXPECT_EQ(vga_plane_byte(2, 100), 0x00) << "plane 2 byte 100";
    // Gives a trace that survived the reset something to record; without this write the empty
    // result would prove nothing.
    vga_out8(ports::pel_address_write, 0);
    EXPECT_TRUE(vga_trace_take().empty()) << "the trace is off after a reset";
}

}  // namespace
