#pragma once
// "COMPATIBILITY": the verdict on the sensor's firmware and the table of known versions.
#include <QWidget>
#include <memory>

#include "gui/views/hosted_view.h"
#include "link/hid_link.h"

namespace rivulet::ui {
class RowModel;
}

namespace rivulet::gui {

class CompatibilityView : public QWidget, public HostedView {
    Q_OBJECT
public:
    CompatibilityView(std::shared_ptr<HidLink> link, uint32_t flags, QWidget* parent = nullptr);
    void connection_flags(uint32_t flags) override { flags_ = flags; }

private:
    uint32_t flags_;
    ui::RowModel* verdict_;
    ui::RowModel* history_;
};

}  // namespace rivulet::gui
