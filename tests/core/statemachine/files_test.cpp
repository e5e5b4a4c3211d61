// State machine files: record counts from file sizes, the layout from the extension, the empty
// file, what a trip through the older layout changes, and failures.
#include <gtest/gtest.h>

#include <filesystem>

#include "statemachine/files.h"
#include "support.h"

using namespace rivulet;
using namespace rivulet::testing;

// Each case writes a file of the given size and expects one state per whole record, at most 255:
// 770 / 77 is exactly 10, 775 leaves 5 bytes over, 20000 / 77 is 259 with 57 over, and the ".dat"
// case holds two 102-byte records and 101 bytes over.
TEST(StateFiles, RecordCountFollowsWholeRecordsUpTo255) {
    TempDir dir;
    struct Case {
        const char* name;
        std::size_t bytes;
        int states;
    };
    const Case cases[] = {
        {"ten.asm", 770, 10},
        {"ten_and_a_bit.asm", 775, 10},  // the partial record is ignored
        {"big.asm", 20000, 255},         // 259 whole records: the rest is ignored
        {"two.dat", 2 * 102 + 101, 2},
    };
    for (const auto& c : cases) {
        // Zero-filled, so every byte the loop below does not mark is 0.
        std::vector<uint8_t> bytes(c.bytes);
        // In the ".dat" case the marks at 0, 77, 154 and 231 do not line up with its 102-byte
        // records, and the load is still expected to succeed.
        for (std::size_t i = 0; i < bytes.size(); i += 77) bytes[i] = 1;  // format 1 where SC2 records start
        write_bytes(dir.file(c.name), bytes);
        StateMachine m;
        ASSERT_TRUE(state_machine_load_file(m, dir.file(c.name))) << c.name;
        EXPECT_EQ(m.count(), c.states) << c.name;
        EXPECT_EQ(m.current(), 0) << c.name;
    }
}

TEST(StateFiles, EmptyFileIsOneZeroStateMarkedCurrent) {
    TempDir dir;
    write_bytes(dir.file("empty.asm"), {});
    StateMachine m;
    // A four-state table beforehand shows that the empty file replaces it instead of being
    // skipped.
    load_chain(m, 4);
    ASSERT_TRUE(state_machine_load_file(m, dir.file("empty.asm")));
    // The expected state is the record decoded from 77 zero bytes, with only the format and rec
    // fields set to 1.
    StateRecord expected = StateRecord::from_bytes(std::array<uint8_t, 77>{}.data());
    expected.format = 1;
    expected.rec = 1;
    EXPECT_EQ(m.count(), 1);
    EXPECT_EQ(m.state(0), expected);
}

TEST(StateFiles, LayoutByFirstLetterOfTheExtension) {
    const std::pair<const char*, FileLayout> cases[] = {
        {"a.dat", FileLayout::Sc1},         {"A.DAT", FileLayout::Sc1},      {"a.d", FileLayout::Sc1},
        {"a.Dump", FileLayout::Sc1},        {"a.asm", FileLayout::Sc2},      {"a.bin", FileLayout::Sc2},
        {"noextension", FileLayout::Sc2},   {"a.", FileLayout::Sc2},         {"dir.d/noext", FileLayout::Sc2},
        {"dir.asm/table.dat", FileLayout::Sc1}, {"x.tar.dat", FileLayout::Sc1}, {".dat", FileLayout::Sc1},
    };
    // Only the last extension of the last path component counts, compared without case: a leading
    // "d" gives the 102-byte layout, while "asm", "bin", an empty extension or none give the
    // 77-byte one; a dot in a folder name, as in "dir.d/noext", is ignored.
    for (const auto& [name, layout] : cases) EXPECT_EQ(file_layout_for(name), layout) << name;

    // The same bytes read through both layouts.
    TempDir dir;
    StateMachine m;
    load_chain(m, 3);
    ASSERT_TRUE(state_machine_save_file(m, dir.file("t.dat")));
    // Three states in the older layout take 3 × 102 = 306 bytes.
    EXPECT_EQ(read_bytes(dir.file("t.dat")).size(), 3u * 102);
    std::filesystem::copy_file(dir.file("t.dat"), dir.file("T.DAT"));
    std::filesystem::copy_file(dir.file("t.dat"), dir.file("t.bin"));
    StateMachine upper, as_sc2;
    ASSERT_TRUE(state_machine_load_file(upper, dir.file("T.DAT")));
    ASSERT_TRUE(state_machine_load_file(as_sc2, dir.file("t.bin")));
    EXPECT_EQ(upper.count(), 3);
    EXPECT_EQ(upper.state(1).default_next, 2);
    // Read as 77-byte records, the same 306 bytes give 3 whole records with 75 bytes over.
    EXPECT_EQ(as_sc2.count(), 306 / 77);
}

TEST(StateFiles, TripThroughOlderLayoutChangesOnlyTheListedFields) {
    const StateRecord r =
        StateBuilder(3).next(1).delay(3600).wait_for_schedule(1).valves(0x0F0F).leds({0xFFFF, 0, 0xFFFF, 0})
            .power(1, 1).pump(1, 1).motor(250, 1000, 2).stop(kStopHall, 60).hall_next(9).steps(77)
            .reserved({1, 2, 3, 4}).rec(2).sync(5)
            .counters({CounterTrigger{1, 3, 2, kCounterIncOnly}, CounterTrigger{2, 0, 4, kCounterIncAndTest},
                       CounterTrigger{1, 5, 6, kCounterIncAndTest}, CounterTrigger{0, 0, 0, kCounterReset},
                       CounterTrigger{3, 0, 0, kCounterIncOnly}, CounterTrigger{}})
            .depth(DepthTrigger{0, 2, 7, 0}, DepthTrigger{0, 0, 8, 0});

    // Starts as a copy of r; each change below is a field the older layout cannot carry as it is.
    StateRecord expected = r;
    expected.mode = 2;                                   // Hibernating comes back as Idle
    expected.sync_value = 0;                             // no place in the older layout
    expected.counters[0].kind = kCounterIncAndTest;      // "Inc Only" with a max value
    expected.counters[1].kind = kCounterIncOnly;         // "Inc & Test" with max value 0
    expected.diving_trigger.reserved3 = 1;               // level set: byte 3 becomes 1
    expected.reserved23 = {0, 0, 0, 0};                  // cleared by the format upgrade

    TempDir dir;
    StateMachine m;
    m.load_from_sensor(std::vector<StateRecord>{r, StateBuilder(2).next(1).delay(1)});
    ASSERT_TRUE(state_machine_save_file(m, dir.file("trip.dat")));
    StateMachine back;
    ASSERT_TRUE(state_machine_load_file(back, dir.file("trip.dat")));
    ASSERT_EQ(back.count(), 2);
    EXPECT_EQ(back.state(0), expected);
    EXPECT_EQ(back.state(1), StateBuilder(2).next(1).delay(1).build());

    // The current layout keeps every byte.
    ASSERT_TRUE(state_machine_save_file(m, dir.file("trip.asm")));
    // Loading into back again replaces the table it read from "trip.dat".
    ASSERT_TRUE(state_machine_load_file(back, dir.file("trip.asm")));
    // Even mode 3 and the sync value come back as built.
    EXPECT_EQ(back.state(0), r);
}

TEST(StateFiles, FailuresLeaveTheTableAndReportFalse) {
    TempDir dir;
    StateMachine m;
    load_chain(m, 5);
    EXPECT_FALSE(state_machine_load_file(m, dir.file("missing.asm")));
    EXPECT_FALSE(state_machine_load_file(m, dir.file("")));  // a folder: opens, but cannot be read
    // Both failed loads left the five states in place and added no undo step.
    EXPECT_EQ(m.count(), 5);
    EXPECT_FALSE(m.can_undo());
    // Saving does not create missing folders, so this path cannot be opened.
    EXPECT_FALSE(state_machine_save_file(m, dir.file("no/such/folder/x.asm")));
    // On Linux "/dev/full" opens for writing but fails every write for lack of space, which checks
    // a failure after the open; elsewhere the check is skipped.
    if (std::filesystem::exists("/dev/full")) {
        EXPECT_FALSE(state_machine_save_file(m, "/dev/full"));
    }
}
