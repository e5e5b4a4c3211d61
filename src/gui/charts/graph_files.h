#pragma once
// The save dialog of "Save Graph As...": PNG or SVG.
#include "gui/ui/dialogs.h"

namespace rivulet::gui {

inline ui::FileDialogSpec graph_file_spec() {
    return {QStringLiteral("Save Graph As"),
            {QStringLiteral("PNG Images (*.png)"), QStringLiteral("SVG Images (*.svg)")},
            QStringLiteral("png"),
            {}};
}

}  // namespace rivulet::gui
