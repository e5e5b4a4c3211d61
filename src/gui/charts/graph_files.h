#pragma once
// The save dialog of "Save Graph As...": PNG or SVG.
#include <QDateTime>

#include "gui/ui/dialogs.h"

namespace rivulet::gui {

// The name proposed is the chart's with the time of saving ("raw_graph_20261213_074200.png"), so
// that pictures saved one after the other during a deployment do not replace each other.
inline ui::FileDialogSpec graph_file_spec(const QString& chart_name) {
    return {QStringLiteral("Save Graph As"),
            {QStringLiteral("PNG Images (*.png)"), QStringLiteral("SVG Images (*.svg)")},
            QStringLiteral("png"),
            chart_name + QDateTime::currentDateTime().toString(QStringLiteral("_yyyyMMdd_HHmmss")) +
                QStringLiteral(".png")};
}

}  // namespace rivulet::gui
