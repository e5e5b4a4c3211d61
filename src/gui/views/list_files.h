#pragma once
// Saving a view's list as a comma-separated file: the save dialog (offering the path saved to last,
// which is then remembered), the list writer, and the messages.
#include <QString>

#include "gui/ui/dialogs.h"

namespace rivulet::ui {
class RowModel;
}

namespace rivulet::gui {

struct ListFileTexts {
    ui::FileDialogSpec dialog;
    const char* caption;      // of the messages
    const char* saved_format;  // "... saved to %s"
};

// Returns true when a file was written.
bool save_list(QWidget* parent, const ui::RowModel& list, int columns, const ListFileTexts& texts,
               QString& remembered_path);

}  // namespace rivulet::gui
