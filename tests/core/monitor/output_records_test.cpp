/*
 * Checks how monitor records become bytes and table text: the processed record's layout and cells,
 * the column captions chosen by chemistry, the diagnostic, task and restart-log texts and colours,
 * and the task filter block. The last test drives the diagnostics commands over a scripted link
 * and checks both what they return and the exact requests they send. The round trips through
 * to_bytes and from_bytes make sure each layout decodes back to the same record.
 */
#include <gtest/gtest.h>

#include "link/catalogue.h"
#include "monitor/diagnostics.h"
#include "monitor/processed_record.h"
#include "params/chemistry_config.h"
#include "scripted_link.h"
#include "util/le.h"

using namespace rivulet;
using namespace rivulet::testing;

// Fields sit at fixed little-endian offsets: the dive number as 16 bits at byte 1, the sensor time
// as 32 bits at byte 3, validity at 39 and direction at 40. The value cell keeps three decimals,
// so 12.3456 shows as 12.346.
TEST(ProcessedRecords, BytesAtTheirOffsetsAndCellsAsListed) {
    ProcessedRecord r;
    r.dive = 513;
    r.sensor_time = 1700000000;   // 14/11/2023 22:13:20
    r.platform_time = 0xFFFF0000;  // rejected by the calendar rule: the number
    r.value = 12.3456;
    r.depth = 5.25f;
    r.validity = 2;
    r.direction = 3;
    r.p3 = -1.5f;
    const auto bytes = r.to_bytes();
    EXPECT_EQ(le::u16(&bytes[1]), 513);
    EXPECT_EQ(le::u32(&bytes[3]), 1700000000u);
    EXPECT_EQ(bytes[39], 2);
    EXPECT_EQ(bytes[40], 3);
    EXPECT_EQ(ProcessedRecord::from_bytes(bytes.data()), r);
    const ProcessedCells c = processed_record_cells(r);
    EXPECT_EQ(c[0], "513");
    EXPECT_EQ(c[1], "14/11/2023 22:13:20");
    EXPECT_EQ(c[2], "4294901760");
    EXPECT_EQ(c[3], "12.346");
    EXPECT_EQ(c[4], "bad");
    EXPECT_EQ(c[5], "5.250");
    EXPECT_EQ(c[6], "climbing");
    EXPECT_EQ(c[11], "-1.500");

    struct Words {
        uint8_t validity, direction;
        const char* validity_text;
        const char* direction_text;
    };
    // Validity 1 reads good and 2 bad; direction 1 surfaced, 3 climbing and 4 hovering; any other
    // code reads unknown.
    for (const Words& w : {Words{1, 1, "good", "surfaced"}, Words{0, 0, "unknown", "unknown"},
                           Words{3, 5, "unknown", "unknown"}, Words{2, 4, "bad", "hovering"}}) {
        r.validity = w.validity;
        r.direction = w.direction;
        EXPECT_EQ(processed_record_cells(r)[4], w.validity_text);
        EXPECT_EQ(processed_record_cells(r)[6], w.direction_text);
    }
}

// set_processed_captions changes only the columns the chosen chemistry names, so applying nitrate
// after DIC leaves column 0 as "Meas State"; each case therefore starts from fresh columns, whose
// column 0 is "Dive Number".
TEST(ProcessedRecords, CaptionsByChemistryAndARefreshLeavesUnnamedColumns) {
    auto columns = processed_columns();
    set_processed_captions(columns, kChemDic);
    EXPECT_STREQ(columns[0].title, "Meas State");
    EXPECT_EQ(columns[0].width_chars, 10);
    EXPECT_STREQ(columns[3].title, "DIC (umol/kg)");
    EXPECT_EQ(columns[3].width_chars, 15);
    EXPECT_STREQ(columns[9].title, "Sample Step (V)");
    // DIC to nitrate: columns 3, 9, 10 and 11 change; the first keeps "Meas State".
    set_processed_captions(columns, kChemNitrate);
    EXPECT_STREQ(columns[0].title, "Meas State");
    EXPECT_STREQ(columns[3].title, "Nitrate (uM)");
    EXPECT_STREQ(columns[11].title, "Long (uM)");
    EXPECT_STREQ(columns[1].title, "Sensor Timestamp") << "never named by a chemistry";

    struct Case {
        uint8_t type;
        const char* value;
        const char* p1;
    };
    const Case cases[] = {{kChemGeneric, "Generic Value", "P1"}, {kChemPh, "pH", "Platform DO (ml/l)"},
                          {kChemTa, "TA (umol/kg)", "Absorbance LED1"}, {kChemAmmonia, "Ammonia (?\?\?)", "P1"},
                          {42, "Unknown Value", "P1"}};
    for (const auto& c : cases) {
        auto fresh = processed_columns();
        set_processed_captions(fresh, c.type);
        EXPECT_STREQ(fresh[3].title, c.value);
        EXPECT_STREQ(fresh[9].title, c.p1) << int(c.type);
        EXPECT_STREQ(fresh[0].title, "Dive Number");
    }
}

TEST(DiagnosticRecords, CellsColoursAndSeverities) {
    DiagnosticEntry e;
    e.counter = 42;
    e.function = "sm_next";
    e.line = 431;
    e.task = 3;
    e.severity = kSeverityError;
    e.message = "State 9 has no successor";
    const auto bytes = e.to_bytes();
    EXPECT_EQ(DiagnosticEntry::from_bytes(bytes.data()), e);
    EXPECT_EQ(diagnostic_cells(e), (DiagnosticCells{"00000042", "03", "E", "sm_next", "431", "State 9 has no successor"}));
    EXPECT_EQ(diagnostic_colour(e), DiagnosticColour::Red);
    e.message = "Restarted after reset";
    EXPECT_EQ(diagnostic_colour(e), DiagnosticColour::Blue) << "a restart is blue even as an error";
    e.severity = kSeverityInfo;
    e.message = "State machine started";
    EXPECT_EQ(diagnostic_colour(e), DiagnosticColour::Black);
    const std::pair<uint8_t, const char*> severities[] = {{1, "E"}, {2, "I"}, {4, "D"}, {3, "?"}, {0, "?"}};
    for (auto [severity, text] : severities) {
        e.severity = severity;
        EXPECT_EQ(diagnostic_cells(e)[2], text) << int(severity);
    }
}

// Stack usage is counted inclusively: from top to end is 4096 − 2048 + 1 = 2049 bytes, of 4096 + 1
// = 4097 in all. An "All" box is true only while every task has that severity bit, and
// apply_task_all_box sets or clears that bit for all tasks.
TEST(DiagnosticRecords, TaskRowsAllBoxesAndTheFilterBlock) {
    TaskInfo t;
    t.stack_start = 0x20000000;
    t.stack_end = 0x20000000 + 4096;
    t.stack_top = 0x20000000 + 2048;
    t.active = 0;
    const TaskRowTexts row = task_row_texts(t);
    EXPECT_EQ(row.stack_usage, "2049/4097");
    EXPECT_EQ(row.stack_start, "20000000");
    EXPECT_EQ(row.state, "Inactive");

    std::array<uint8_t, kTaskCount> filters;
    filters.fill(kSeverityError | kSeverityInfo);
    EXPECT_EQ(task_all_boxes(filters), (std::array<bool, 3>{true, true, false}));
    filters[5] &= static_cast<uint8_t>(~kSeverityError);  // one Error box unchecked
    EXPECT_EQ(task_all_boxes(filters), (std::array<bool, 3>{false, true, false}));
    apply_task_all_box(filters, 0, true);  // the Error "All" box checked
    EXPECT_EQ(task_all_boxes(filters), (std::array<bool, 3>{true, true, false}));
    apply_task_all_box(filters, 1, false);
    filters[16] = 0x07;
    // The block keeps byte 0 at zero and puts task i at byte i + 1, so filters[16] lands at
    // block[17] and every later byte stays zero.
    const auto block = task_filter_block(filters);
    EXPECT_EQ(block[0], 0);
    EXPECT_EQ(block[1], kSeverityError);
    EXPECT_EQ(block[17], 0x07);
    for (std::size_t i = 18; i < kTaskFilterSize; ++i) EXPECT_EQ(block[i], 0) << i;
}

TEST(DiagnosticRecords, RestartLogTexts) {
    const std::pair<uint16_t, const char*> causes[] = {{0, "0 (RTC time changed)"}, {1, "1 (Power On Reset)"},
                                                       {2, "2 (see datasheet)"},    {4, "4 (External Reset)"},
                                                       {8, "8 (WDT reset)"},        {65535, "65535 (see datasheet)"}};
    // Causes 0, 1, 4 and 8 have names; 2 and any other code point to the datasheet.
    for (auto [cause, text] : causes) EXPECT_EQ(reset_cause_text(cause), text);
    RestartEntry e{0, 2, 121, 7, 1700000000};
    EXPECT_EQ(RestartEntry::from_bytes(e.to_bytes().data()), e);
    // supply_tenths 121 shows as "12.1V".
    EXPECT_EQ(restart_cells(e), (RestartCells{"7", "14/11/2023 22:13:20", "2 (see datasheet)", "12.1V", "no"}));
}

namespace {
// Copies just the request's payload bytes, so a comparison sees their length as well as their
// values.
std::vector<uint8_t> payload_of(const CommandFrame& f) { return {f.payload(), f.payload() + f.payload_length()}; }
}  // namespace

TEST_F(ScriptedLinkTest, DiagnosticsCommandsSendWhatTheSensorExpects) {
    // The restart log: 1 the first time, 0 after, until a request is refused.
    reply(RestartEntry{1, kResetWatchdog, 118, 3, 1700000000}.to_bytes());
    reply(RestartEntry{0, kResetPowerOn, 121, 2, 1690000000}.to_bytes());
    script.reply(10);
    const auto log = read_restart_log(link);
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].cause, kResetWatchdog);
    EXPECT_EQ(log[1].supply_tenths, 121);
    auto sent = script.sent();
    ASSERT_EQ(sent.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(sent[i].code(), GET_RESTART_LOG_ENTRY);
        EXPECT_EQ(payload_of(sent[i]), std::vector<uint8_t>{static_cast<uint8_t>(i == 0 ? 1 : 0)});
    }

    // The tasks: read in order; the first refusal ends the reading with nothing.
    script.clear_sent();
    for (int i = 0; i < 5; ++i) reply(TaskInfo{"task", 0x100, 0x200, 0x180, 1, 3}.to_bytes());
    script.reply(2);
    EXPECT_FALSE(read_tasks(link));
    sent = script.sent();
    ASSERT_EQ(sent.size(), 6u);
    EXPECT_EQ(payload_of(sent[5]), std::vector<uint8_t>{5});
    script.clear_sent();
    for (std::size_t i = 0; i < kTaskCount; ++i) reply(TaskInfo{"t" + std::to_string(i), 0, 16, 8, 1, 1}.to_bytes());
    const auto tasks = read_tasks(link);
    ASSERT_TRUE(tasks);
    EXPECT_EQ((*tasks)[16].name, "t16");

    // The filter block, CLEAR_DIAGNOSTICS and TOGGLE_LED.
    script.clear_sent();
    std::array<uint8_t, kTaskCount> filters{};
    filters[0] = 7;
    filters[16] = 2;
    script.reply(0);
    EXPECT_EQ(set_tasks(link, filters), status::kOk);
    script.reply(0);
    EXPECT_EQ(clear_diagnostics(link), status::kOk);
    script.reply(0);
    toggle_led(link);
    script.reply(0);
    EXPECT_EQ(clear_output(link), status::kOk);
    sent = script.sent();
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent[0].code(), SET_TASKS);
    const auto block = payload_of(sent[0]);
    ASSERT_EQ(block.size(), kTaskFilterSize);
    EXPECT_EQ(block[1], 7);
    EXPECT_EQ(block[17], 2);
    EXPECT_EQ(sent[1].code(), CLEAR_DIAGNOSTICS);
    EXPECT_EQ(sent[1].payload_length(), 0);
    EXPECT_EQ(sent[2].code(), TOGGLE_LED);
    EXPECT_EQ(payload_of(sent[2]), std::vector<uint8_t>{0});
    EXPECT_EQ(sent[3].code(), CLEAR_OUTPUT);
}
