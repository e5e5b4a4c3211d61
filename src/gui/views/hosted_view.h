#pragma once
// What the main window tells the one view it hosts. Views implement what they need; the
// notifications keep their system names.
#include <cstdint>

#include "link/device.h"

namespace rivulet::gui {

class SensorControlGroup;

class HostedView {
public:
    virtual ~HostedView() = default;
    virtual void connection_flags(uint32_t flags) { (void)flags; }
    virtual void refresh_view() {}
    virtual void device_change(const DeviceEvent& event) { (void)event; }
    // The window is replacing the view (it is deleted later): it stops listening to anything.
    virtual void retire() {}
    // "Save Graph As..." for a view that shows a graph; false when it shows none.
    virtual bool save_graph() { return false; }
    // The view's "Sensor Control" group, whose Start and Stop the main window listens to.
    virtual SensorControlGroup* sensor_control() { return nullptr; }
};

}  // namespace rivulet::gui
