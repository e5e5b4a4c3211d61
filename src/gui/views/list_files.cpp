/*
 * Asks for a path starting from the remembered one, writes the chosen columns of the list as
 * comma-separated rows, and reports the outcome in a message box.
 */
#include "gui/views/list_files.h"

#include <QFile>

#include "gui/ui/row_model.h"
#include "util/format.h"

namespace rivulet::gui {

bool save_list(QWidget* parent, const ui::RowModel& list, int columns, const ListFileTexts& texts,
               QString& remembered_path) {
    ui::FileDialogSpec spec = texts.dialog;
    spec.initial_path = remembered_path;
    const QString path = ui::save_file(parent, spec);
    if (path.isEmpty()) return false;
    // The path is remembered before writing, so a path that then fails to open is still offered
    // next time.
    remembered_path = path;
    // The path's own bytes: the screen shows them as typed.
    const std::string shown = QFile::encodeName(path).toStdString();
    const int rows = list.write_csv(path, columns);
    // A negative count from write_csv means the file could not be opened; zero rows returns true
    // without the saved message.
    if (rows < 0) {
        ui::message(parent, texts.caption, format("Unable to open %s for write", shown.c_str()), MessageButtons::Ok,
                    MessageIcon::Warning);
        return false;
    }
    if (rows > 0) ui::message(parent, texts.caption, format(texts.saved_format, shown.c_str()));
    return true;
}

}  // namespace rivulet::gui
