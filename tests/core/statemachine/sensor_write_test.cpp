// A state table written to a virtual sensor that is stopped or refuses part-way: how many states
// reached it, what the sensor then holds, what the editor says about it, and the record of a
// sensor left with an incomplete table.
#include <gtest/gtest.h>

#include "emulator/virtual_provider.h"
#include "link/catalogue.h"
#include "statemachine/editor_commands.h"
#include "statemachine/transfer.h"
#include "support.h"

using namespace rivulet;
using namespace rivulet::testing;

namespace {

// With 255 old states on the sensor and 200 new ones saved, states 200 to 254 are always old after
// any write, so a read-back shows exactly where the new ones end.
constexpr int kOnSensor = 255;
constexpr int kSaving = 200;
constexpr uint32_t kOldDelay = 1000;  // old states wait 1000 + i seconds, new ones 1 + i

// Builds a chain in which each state points to the next and the last points to itself, and gives
// state i the delay delay_base + i so a read-back can tell old states from new: table(3, 1000) has
// delays 1000, 1001 and 1002 and next states 1, 2 and 2.
std::vector<StateRecord> table(int n, uint32_t delay_base) {
    std::vector<StateRecord> states;
    for (int i = 0; i < n; ++i)
        states.push_back(StateBuilder()
                             .next(static_cast<uint8_t>(i + 1 < n ? i + 1 : i))
                             .delay(delay_base + static_cast<uint32_t>(i)));
    return states;
}

// The sensor holds a full table; the editor holds a 200-state table loaded from a file (not yet
// on the sensor, so an unsaved change against the table it replaced).
class PartialWrite : public ::testing::Test {
protected:
    void SetUp() override {
        provider.add_sensor("s", SensorProfile::current(kChemNitrate));
        ASSERT_TRUE(link.open(VirtualProvider::path_for("s"), 2000));
        // Every case starts with the whole old table on the sensor.
        ASSERT_TRUE(write_sensor_table(link, table(kOnSensor, kOldDelay)).ok);
        // The chain is the table the file load then replaces.
        load_chain(machine, 3);
        machine.load_from_file(table(kSaving, 1));
        ASSERT_TRUE(machine.is_modified());
    }

    // The sensor's table must be the first `k` new states followed by old ones, all 255 of them.
    void expect_sensor_holds_mixed(int k) {
        // A separate machine reads the sensor back, so the editor's own machine and its modified
        // flag are untouched.
        StateMachine refreshed;
        load_chain(refreshed, 1);
        ui.answers.clear();
        const StatusTexts statuses = editor_refresh_from_sensor(refreshed, link, ui, {});
        ASSERT_EQ(statuses.back(), "Refresh complete");
        ASSERT_EQ(refreshed.count(), kOnSensor) << "the sensor keeps its old number of states";
        for (int i = 0; i < kOnSensor; ++i) {
            // For k = 100, state 99 should wait 1 + 99 = 100 seconds and state 100 should wait
            // 1000 + 100 = 1100.
            const uint32_t expected = (i < k ? 1u : kOldDelay) + static_cast<uint32_t>(i);
            ASSERT_EQ(refreshed.state(static_cast<unsigned>(i)).delay_s, expected) << "state " << i;
        }
    }

    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(1'700'000'000);
    VirtualProvider provider{clock};
    HidLink link{provider};
    StateMachine machine;
    RecordingMessages ui;
};

// Each case stops the save once progress reports k states done, and expects exactly k new states
// on the sensor, with the status and the warning both naming k of 200.
TEST_F(PartialWrite, AStopAfterStateKLeavesExactlyKWrittenAndSaysSo) {
    struct Case {
        int k;
        const char* message_tail;
        const char* status;
    };
    const Case cases[] = {
        {1,
         "The sensor now holds an incomplete state machine: 1 of 200 states were written. Save the state machine to "
         "the sensor again before the sensor is started.",
         "Sensor holds an incomplete state machine (1 of 200 states written)"},
        {100,
         "The sensor now holds an incomplete state machine: 100 of 200 states were written. Save the state machine to "
         "the sensor again before the sensor is started.",
         "Sensor holds an incomplete state machine (100 of 200 states written)"},
        {199,
         "The sensor now holds an incomplete state machine: 199 of 200 states were written. Save the state machine to "
         "the sensor again before the sensor is started.",
         "Sensor holds an incomplete state machine (199 of 200 states written)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.k);
        // Restores the whole old table so each case starts from the same sensor, whatever earlier
        // cases left on it.
        ASSERT_TRUE(write_sensor_table(link, table(kOnSensor, kOldDelay)).ok);
        // Only this case's messages are kept for the checks below.
        ui.shown.clear();
        std::stop_source stop;
        TransferOptions options;
        options.stop = stop.get_token();
        // The stop is requested from inside the progress report for state k, and the checks show
        // that no further state is written after it.
        options.progress = [&](int done, int) {
            if (done == c.k) stop.request_stop();
        };
        const StatusTexts statuses = editor_save_to_sensor(machine, link, ui, options);

        // Two status lines: the start, then the incomplete-table line.
        EXPECT_EQ(statuses, (StatusTexts{"Save started", c.status}));
        ASSERT_EQ(ui.shown.size(), 1u);
        // The warning carries the save's caption and starts with the plain failure line, followed
        // by the incomplete-table paragraph.
        EXPECT_EQ(ui.shown[0].caption, "Save (to sensor)");
        EXPECT_EQ(ui.shown[0].text, std::string("Failed to save state machine to sensor\n\n") + c.message_tail);
        EXPECT_EQ(ui.shown[0].icon, MessageIcon::Warning);
        EXPECT_TRUE(machine.is_modified()) << "not saved to the sensor: no baseline";
        expect_sensor_holds_mixed(c.k);
    }

    // The result itself, for the record the editor keeps.
    std::stop_source stop;
    TransferOptions options;
    options.stop = stop.get_token();
    options.progress = [&](int done, int) {
        if (done == 7) stop.request_stop();
    };
    // Calling the writer directly shows the result that the editor's messages are built from.
    const SensorTableWrite w = write_sensor_table(link, machine.states(), options);
    EXPECT_FALSE(w.ok);
    EXPECT_TRUE(w.stopped);
    EXPECT_EQ(w.written, 7);
    EXPECT_EQ(w.total, kSaving);
}

TEST_F(PartialWrite, ARefusalAtStateKLeavesTheSensorMixedAndSaysSo) {
    // With SET_STATE refused at state 120, states 0 to 119 reach the sensor and the save ends
    // there without any stop request.
    provider.refuse("s", SET_STATE, 120, 3);
    const StatusTexts statuses = editor_save_to_sensor(machine, link, ui);

    EXPECT_EQ(statuses,
              (StatusTexts{"Save started", "Sensor holds an incomplete state machine (120 of 200 states written)"}));
    ASSERT_EQ(ui.shown.size(), 1u);
    EXPECT_EQ(ui.shown[0].text,
              "Failed to save state machine to sensor\n\nThe sensor now holds an incomplete state machine: 120 of 200 "
              "states were written. Save the state machine to the sensor again before the sensor is started.");
    EXPECT_TRUE(machine.is_modified());
    provider.refuse("s", SET_STATE, 0, 0);
    expect_sensor_holds_mixed(120);
}

TEST_F(PartialWrite, AFailureAtTheFirstStateKeepsThePlainMessage) {
    // Refusing from state 0 makes the very first write fail.
    provider.refuse("s", SET_STATE, 0, 3);
    const SensorTableWrite w = write_sensor_table(link, machine.states());
    EXPECT_EQ(w.written, 0);
    // Nothing was written, so the result is not incomplete and the message below has no second
    // paragraph.
    EXPECT_FALSE(w.incomplete());
    ui.shown.clear();
    // The finishing step takes a result already in hand; with nothing written it adds no status
    // line.
    EXPECT_EQ(editor_save_to_sensor_finish(machine, w, ui), StatusTexts{});
    ASSERT_EQ(ui.shown.size(), 1u);
    EXPECT_EQ(ui.shown[0].caption, "Save (to sensor)");
    EXPECT_EQ(ui.shown[0].text, "Failed to save state machine to sensor");
    EXPECT_TRUE(machine.is_modified());
    provider.refuse("s", SET_STATE, 0, 0);
    expect_sensor_holds_mixed(0);  // that is: the old table whole
}

// The answer to state 0 is lost after the sensor took it: its table is no longer the old one, so
// the editor says the table is incomplete, and that the sensor may hold the state it sent last.
TEST_F(PartialWrite, ALostAnswerCountsAsPossiblyWritten) {
    link.close();
    ASSERT_TRUE(link.open(VirtualProvider::path_for("s"), 100));
    // Dropping this answer makes the write report 0 written, yet the read-back expects one new
    // state.
    provider.fault_at("s", 0, LinkConditions::Kind::Drop);
    const StatusTexts statuses = editor_save_to_sensor(machine, link, ui);
    EXPECT_EQ(statuses,
              (StatusTexts{"Save started", "Sensor holds an incomplete state machine (0 of 200 states written)"}));
    ASSERT_EQ(ui.shown.size(), 1u);
    EXPECT_EQ(ui.shown[0].text,
              "Failed to save state machine to sensor\n\nThe sensor now holds an incomplete state machine: 0 of 200 "
              "states were written; the answer for state 0 was lost, so the sensor may hold it too. Save the state "
              "machine to the sensor again before the sensor is started.");
    EXPECT_TRUE(machine.is_modified());
    expect_sensor_holds_mixed(1);
}

// The record is kept as an optional; incomplete_after_write returns its new value from the old
// one, the path written to and the result.
TEST(IncompleteSensorTableRecord, SetByAPartialWriteClearedByAWholeOneToTheSameSensor) {
    const SensorTableWrite partial{false, 40, 200, true};
    const SensorTableWrite failed_at_first{false, 0, 200, false};
    const SensorTableWrite whole{true, 200, 200, false};
    const IncompleteSensorTable on_a{"virtual:a", 5, 10};
    struct Case {
        const char* name;
        std::optional<IncompleteSensorTable> before;
        std::string path;
        SensorTableWrite result;
        std::optional<IncompleteSensorTable> after;
    };
    // A write that wrote states records its path with its written and total counts; a whole write
    // clears a record only for the same path; a write that wrote nothing leaves the record as it
    // was.
    const Case cases[] = {
        {"partial write sets it", std::nullopt, "virtual:a", partial, IncompleteSensorTable{"virtual:a", 40, 200}},
        {"a later partial write replaces it", on_a, "virtual:a", partial, IncompleteSensorTable{"virtual:a", 40, 200}},
        {"whole write to the same sensor clears it", on_a, "virtual:a", whole, std::nullopt},
        {"whole write to another sensor keeps it", on_a, "virtual:b", whole, on_a},
        {"a failure at the first state changed nothing", on_a, "virtual:a", failed_at_first, on_a},
        {"nor does it set one", std::nullopt, "virtual:a", failed_at_first, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(incomplete_after_write(c.before, c.path, c.result), c.after);
    }

    // On opening, a status line is given only for the path the record names, using its counts.
    EXPECT_EQ(incomplete_status_on_open(on_a, "virtual:a"),
              std::optional<std::string>("Sensor holds an incomplete state machine (5 of 10 states written)"));
    EXPECT_EQ(incomplete_status_on_open(on_a, "virtual:b"), std::nullopt);
    EXPECT_EQ(incomplete_status_on_open(std::nullopt, "virtual:a"), std::nullopt);
}

TEST(StopSavingQuestion, AskedWithYesAndNo) {
    RecordingMessages ui;
    // Answers are taken in order: the first call gets No and returns false, the second gets Yes
    // and returns true.
    ui.answers = {MessageAnswer::No, MessageAnswer::Yes};
    EXPECT_FALSE(editor_confirm_stop_saving(ui));
    EXPECT_TRUE(editor_confirm_stop_saving(ui));
    ASSERT_EQ(ui.shown.size(), 2u);
    EXPECT_EQ(ui.shown[0].caption, "Save (to sensor)");
    EXPECT_EQ(ui.shown[0].text,
              "Stop saving? The sensor will be left with an incomplete state machine that must be saved to it again "
              "before the sensor is started.");
    EXPECT_EQ(ui.shown[0].buttons, MessageButtons::YesNo);
    EXPECT_EQ(ui.shown[0].icon, MessageIcon::Question);
}

}  // namespace

// The question is asked only when a record exists and names the path being started; without it the
// start goes ahead, and with it the answer decides.
TEST(StartWithIncompleteTable, AskedOnlyForTheSensorTheRecordNames) {
    const IncompleteSensorTable record{"virtual:a", 100, 200};
    struct Case {
        std::optional<IncompleteSensorTable> record;
        const char* path;
        MessageAnswer answer;
        bool asked;
        bool start;
    };
    const Case cases[] = {
        {std::nullopt, "virtual:a", MessageAnswer::No, false, true},
        {record, "virtual:b", MessageAnswer::No, false, true},
        {record, "virtual:a", MessageAnswer::No, true, false},
        {record, "virtual:a", MessageAnswer::Yes, true, true},
    };
    for (const auto& c : cases) {
        RecordingMessages ui;
        // One queued answer per case, left unused when nothing is asked.
        ui.answers.push_back(c.answer);
        EXPECT_EQ(confirm_start_with_incomplete_table(c.record, c.path, ui), c.start) << c.path;
        ASSERT_EQ(ui.shown.size(), c.asked ? 1u : 0u);
        if (!c.asked) continue;
        EXPECT_EQ(ui.shown[0].caption, "Start");
        // The text must carry the record's counts, 100 of 200.
        EXPECT_NE(ui.shown[0].text.find("only 100 of 200 states were written"), std::string::npos) << ui.shown[0].text;
        EXPECT_EQ(ui.shown[0].buttons, MessageButtons::YesNo);
    }
}
