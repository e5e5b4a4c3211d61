// Inserting, deleting, copying, cutting and pasting states, the renumbering of references, and
// undo and redo of every change to the table.
#include <gtest/gtest.h>

#include "statemachine/state_machine.h"
#include "support.h"

using namespace rivulet;
using namespace rivulet::testing;

namespace {

enum class Op { InsertBefore, InsertAfter, Delete };
enum class Field { DefaultNext, HallNextHallStop, HallNextTimeoutStop, CounterWithMax, CounterWithoutMax, Diving };

// State 0 refers to `target` through one field; the operation runs with `current` selected.
uint8_t renumbered(Op op, int states, int current, Field field, uint8_t target) {
    StateMachine m;
    load_chain(m, states);
    StateRecord r = m.state(0);
    r.default_next = 1;
    switch (field) {
    case Field::DefaultNext: r.default_next = target; break;
    case Field::HallNextHallStop: r.stop_condition = kStopHall, r.hall_timeout_next = target; break;
    case Field::HallNextTimeoutStop: r.stop_condition = kStopTimeout, r.hall_timeout_next = target; break;
    case Field::CounterWithMax: r.counters[2] = CounterTrigger{1, 4, target, kCounterIncAndTest}; break;
    case Field::CounterWithoutMax: r.counters[2] = CounterTrigger{1, 0, target, kCounterIncAndTest}; break;
    case Field::Diving: r.diving_trigger = DepthTrigger{0, 1, target, 0}; break;
    }
    m.apply_edit(0, r);
    m.set_current(static_cast<unsigned>(current));
    const bool done = op == Op::Delete ? m.remove() : m.insert(op == Op::InsertAfter);
    EXPECT_TRUE(done);
    const StateRecord& after = m.state(0);
    switch (field) {
    case Field::DefaultNext: return after.default_next;
    case Field::HallNextHallStop:
    case Field::HallNextTimeoutStop: return after.hall_timeout_next;
    case Field::CounterWithMax:
    case Field::CounterWithoutMax: return after.counters[2].goto_state;
    case Field::Diving: return after.diving_trigger.goto_state;
    }
    return 0;
}

}  // namespace

TEST(TableOperations, RenumberingOfReferences) {
    struct Case {
        Op op;
        int states;
        int current;
        Field field;
        uint8_t target;
        uint8_t expected;
    };
    const Case cases[] = {
        // Insert before state 3: references to 3 and above move up, others stay.
        {Op::InsertBefore, 10, 3, Field::DefaultNext, 3, 4},
        {Op::InsertBefore, 10, 3, Field::DefaultNext, 2, 2},
        {Op::InsertBefore, 10, 3, Field::DefaultNext, 9, 10},
        {Op::InsertBefore, 10, 3, Field::DefaultNext, 30, 31},  // out of the table, still shifted
        {Op::InsertBefore, 10, 2, Field::DefaultNext, 254, 254},
        {Op::InsertBefore, 10, 2, Field::DefaultNext, 255, 255},
        {Op::InsertBefore, 10, 3, Field::HallNextHallStop, 8, 9},
        {Op::InsertBefore, 10, 3, Field::HallNextTimeoutStop, 8, 8},  // only under the Hall stop
        {Op::InsertBefore, 10, 3, Field::CounterWithMax, 5, 6},
        {Op::InsertBefore, 10, 3, Field::CounterWithoutMax, 5, 5},  // a counter that cannot fire
        {Op::InsertBefore, 10, 2, Field::Diving, 6, 6},              // depth triggers never
        // Insert after state 3 puts the new state at 4.
        {Op::InsertAfter, 10, 3, Field::DefaultNext, 3, 3},
        {Op::InsertAfter, 10, 3, Field::DefaultNext, 4, 5},
        // Delete state 4: references to it stay (the next state moves in), later ones move down.
        {Op::Delete, 10, 4, Field::DefaultNext, 4, 4},
        {Op::Delete, 10, 4, Field::DefaultNext, 6, 5},
        {Op::Delete, 10, 4, Field::DefaultNext, 3, 3},
        {Op::Delete, 10, 4, Field::HallNextHallStop, 6, 5},
        {Op::Delete, 10, 4, Field::HallNextTimeoutStop, 6, 6},
        {Op::Delete, 10, 4, Field::CounterWithMax, 6, 5},
        {Op::Delete, 10, 4, Field::CounterWithoutMax, 6, 6},
        {Op::Delete, 10, 4, Field::Diving, 6, 6},
        // 255 is never a state and keeps its value; 254 moves only when it names a state.
        {Op::Delete, 10, 4, Field::DefaultNext, 255, 255},
        {Op::Delete, 10, 4, Field::DefaultNext, 254, 254},
        {Op::Delete, 255, 4, Field::DefaultNext, 254, 253},
    };
    for (const auto& c : cases)
        EXPECT_EQ(renumbered(c.op, c.states, c.current, c.field, c.target), c.expected)
            << "op " << static_cast<int>(c.op) << " at " << c.current << " field " << static_cast<int>(c.field)
            << " target " << int{c.target};
}

TEST(TableOperations, InsertAndDeleteShapeTheTable) {
    StateMachine m;
    load_chain(m, 10);
    const StateRecord old3 = m.state(3);
    m.set_current(3);
    ASSERT_TRUE(m.insert(false));
    EXPECT_EQ(m.count(), 11);
    EXPECT_EQ(m.current(), 3);
    EXPECT_EQ(m.state(3), state_record_default(3, 10, m.defaults()));
    EXPECT_EQ(m.state(3).default_next, 4);
    EXPECT_EQ(m.state(4).valves_open, old3.valves_open);
    EXPECT_EQ(m.state(4).default_next, 5);  // old state 3 pointed at 4, which moved to 5

    // After the last state: the new state points at itself.
    m.set_current(10);
    ASSERT_TRUE(m.insert(true));
    EXPECT_EQ(m.current(), 11);
    EXPECT_EQ(m.state(11).default_next, 11);
    EXPECT_EQ(m.state(11).hall_timeout_next, 11);

    // Deleting the last state moves to the new last one.
    ASSERT_TRUE(m.remove());
    EXPECT_EQ(m.current(), 10);
    EXPECT_EQ(m.last_index(), 10);

    // One state: nothing to delete or cut; the cut still copies.
    StateMachine one;
    EXPECT_FALSE(one.remove());
    EXPECT_FALSE(one.cut());
    EXPECT_TRUE(one.has_clipboard());
    EXPECT_EQ(one.count(), 1);

    // 255 states: no insert, no inserting paste.
    StateMachine full;
    load_chain(full, 255);
    full.copy();
    EXPECT_FALSE(full.availability().insert_before);
    EXPECT_FALSE(full.insert(false));
    EXPECT_FALSE(full.insert(true));
    EXPECT_FALSE(full.paste(kPasteInsertAfter | kPasteAllParts));
    EXPECT_EQ(full.count(), 255);
    EXPECT_FALSE(full.can_undo());
    EXPECT_TRUE(full.paste(kPasteValves));  // an overwrite still works
}

TEST(TableOperations, PasteTakesTheChosenPartsAndClearsReferences) {
    StateMachine m;
    load_chain(m, 5);
    StateRecord k = m.state(1);
    k.valves_open = 0x00F0;
    k.pump_on = 1;
    k.winding_current_ma = 900;
    k.reserved23 = {9, 9, 9, 9};
    k.step_count = 42;
    k.delay_s = 77;
    k.hall_timeout_next = 3;
    k.counters[0] = CounterTrigger{1, 2, 4, kCounterIncAndTest};
    k.diving_trigger = DepthTrigger{0, 1, 4, 0};
    m.apply_edit(1, k);
    m.set_current(1);
    m.copy();

    // Overwrite with the valves only.
    m.set_current(3);
    const StateRecord before = m.state(3);
    ASSERT_TRUE(m.paste(kPasteValves));
    StateRecord expected = before;
    expected.valves_open = 0x00F0;
    expected.default_next = 0;
    expected.hall_timeout_next = 0;
    EXPECT_EQ(m.state(3), expected);

    // Overwrite with the pump block only.
    ASSERT_TRUE(m.paste(kPastePump));
    expected.pump_on = 1;
    expected.winding_current_ma = 900;
    expected.reserved23 = {9, 9, 9, 9};
    expected.step_count = 42;
    EXPECT_EQ(m.state(3), expected);

    // Insert after state 2 of 5: a full copy at 3 with its references cleared, depth kept.
    m.set_current(2);
    ASSERT_TRUE(m.paste(kPasteInsertAfter | kPasteAllParts));
    EXPECT_EQ(m.count(), 6);
    EXPECT_EQ(m.current(), 3);
    StateRecord copy = k;
    copy.default_next = 0;
    copy.hall_timeout_next = 0;
    copy.counters[0].goto_state = 0;
    EXPECT_EQ(m.state(3), copy);
    EXPECT_EQ(m.state(3).diving_trigger.goto_state, 4);

    // Nothing copied yet: nothing to paste.
    StateMachine fresh;
    EXPECT_FALSE(fresh.availability().paste);
    EXPECT_FALSE(fresh.paste(kPasteInsertBefore | kPasteAllParts));
    EXPECT_EQ(fresh.count(), 1);
}

TEST(TableUndo, UndoAndRedoAcrossEditInsertAndPaste) {
    StateMachine m;
    load_chain(m, 4);
    const std::vector<StateRecord> original(m.states().begin(), m.states().end());

    StateRecord edited = m.state(1);
    EXPECT_FALSE(m.apply_edit(1, edited));  // unchanged: no step
    EXPECT_FALSE(m.can_undo());
    edited.valves_open = 0x3;
    ASSERT_TRUE(m.apply_edit(1, edited));
    m.set_current(1);
    ASSERT_TRUE(m.insert(true));
    m.copy();
    ASSERT_TRUE(m.paste(kPasteInsertBefore | kPasteAllParts));
    const std::vector<StateRecord> final_states(m.states().begin(), m.states().end());
    const uint16_t final_current = m.current();
    ASSERT_EQ(m.count(), 6);

    ASSERT_TRUE(m.undo());  // the paste
    EXPECT_EQ(m.count(), 5);
    EXPECT_EQ(m.current(), 2);
    ASSERT_TRUE(m.undo());  // the insert
    EXPECT_EQ(m.count(), 4);
    EXPECT_EQ(m.current(), 1);
    EXPECT_EQ(m.state(1).valves_open, 0x3);
    EXPECT_TRUE(m.is_modified());
    ASSERT_TRUE(m.undo());  // the edit: back to the table as loaded
    EXPECT_FALSE(m.can_undo());
    EXPECT_EQ(std::vector<StateRecord>(m.states().begin(), m.states().end()), original);
    EXPECT_FALSE(m.is_modified());  // the baseline never moved

    ASSERT_TRUE(m.redo());
    ASSERT_TRUE(m.redo());
    ASSERT_TRUE(m.redo());
    EXPECT_FALSE(m.can_redo());
    EXPECT_EQ(std::vector<StateRecord>(m.states().begin(), m.states().end()), final_states);
    EXPECT_EQ(m.current(), final_current);

    // A new change after an undo drops what could have been redone.
    ASSERT_TRUE(m.undo());
    ASSERT_TRUE(m.remove());
    EXPECT_FALSE(m.can_redo());
}

TEST(TableUndo, WholeTableChangesAndWhatClearsTheHistory) {
    StateMachine m;
    load_chain(m, 6);
    m.set_current(2);
    ASSERT_TRUE(m.cut());
    m.new_table();
    EXPECT_EQ(m.count(), 1);
    EXPECT_FALSE(m.is_modified());  // New takes the baseline
    ASSERT_TRUE(m.undo());          // New undone
    EXPECT_EQ(m.count(), 5);
    EXPECT_TRUE(m.is_modified());
    ASSERT_TRUE(m.undo());  // the cut undone
    EXPECT_EQ(m.count(), 6);
    EXPECT_EQ(m.state(2).default_next, 3);

    // A load from a file forgets earlier steps but can itself be undone.
    ASSERT_TRUE(m.remove());
    m.load_from_file(std::vector<StateRecord>{StateBuilder(2).next(0).delay(1)});
    EXPECT_EQ(m.count(), 1);
    ASSERT_TRUE(m.undo());
    EXPECT_EQ(m.count(), 5);
    EXPECT_FALSE(m.can_undo());

    // A load from the sensor forgets everything.
    m.load_from_sensor(
        std::vector<StateRecord>{StateBuilder(0).next(0).delay(1), StateBuilder(2).next(0).delay(1)});
    EXPECT_FALSE(m.can_undo());
    EXPECT_FALSE(m.can_redo());
}

TEST(TableBaseline, InsertThenDeleteIsNoEdit) {
    StateMachine m;
    load_chain(m, 10);
    m.set_current(3);
    ASSERT_TRUE(m.insert(false));
    EXPECT_TRUE(m.is_modified());
    ASSERT_TRUE(m.remove());
    // State 10 still holds the record that fell off the end; only the live states count.
    EXPECT_FALSE(m.is_modified());
}
