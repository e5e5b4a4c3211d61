#pragma once
// Small helpers shared by every dialog: clamped number reading, combo boxes bound to values, the
// UTC date and time picker pair, red text for out-of-range entries, and list views.
#include <QString>
#include <cstdint>
#include <initializer_list>
#include <utility>

class QComboBox;
class QDateEdit;
class QLineEdit;
class QTableView;
class QTimeEdit;
class QWidget;

namespace rivulet::ui {

class RowModel;

// Reads an unsigned number from an edit (empty or unreadable: 0) and clamps it into [min, max];
// when min equals max no clamping is done.
uint32_t get_int_clamped(const QLineEdit* edit, uint32_t min, uint32_t max);
// The unsigned number typed, saturated at 2^64-1; 0 when empty or unreadable.
uint64_t read_unsigned(const QString& text);

using ComboEntries = std::initializer_list<std::pair<int, const char*>>;
void fill_combo(QComboBox* combo, ComboEntries entries);
// The value bound to the selected entry; 0 when nothing is selected.
int combo_value(const QComboBox* combo);
// Selects the entry bound to `value`, or the first entry when none is.
void select_combo_value(QComboBox* combo, int value);

// Sets a date picker and a time picker from one time value (UTC fields) and reads them back.
void set_utc_pickers(QDateEdit* date, QTimeEdit* time, uint32_t seconds);
uint32_t read_utc_pickers(const QDateEdit* date, const QTimeEdit* time);

// Draws an edit's text in red (out of range) or in the normal colour.
void set_red(QWidget* widget, bool red);

// List widths given in horizontal dialog base units, as average character widths of the list's
// font: a dialog base unit is a quarter of the average character width.
inline int chars_from_dbu(int dbu) { return (dbu + 3) / 4; }

// A report-style list over a RowModel: whole-row selection, no editing, no grid.
QTableView* make_list_view(RowModel* model, QWidget* parent);
// Widens each column to its widest cell now in the list; no column gets narrower.
void widen_columns_to_contents(QTableView* view);

}  // namespace rivulet::ui
