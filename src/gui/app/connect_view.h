#pragma once
// The Connect view: the sensors found on USB, Connect (with the bootloader path), and the
// factory settings. The list is probed on a worker thread so that the window stays responsive.
#include <QWidget>
#include <chrono>
#include <deque>
#include <memory>
#include <optional>
#include <stop_token>

#include "gui/views/hosted_view.h"
#include "link/hid_link.h"
#include "shell/connect.h"

class QLabel;
class QPushButton;
class QTableView;
class QTimer;

namespace rivulet::ui {
class RowModel;
}

namespace rivulet::gui {

class ConnectView : public QWidget, public HostedView {
    Q_OBJECT
public:
    explicit ConnectView(std::shared_ptr<HidLink> link, QWidget* parent = nullptr);
    ~ConnectView() override;

    void device_change(const DeviceEvent& event) override;

    // Rebuilds the list; `then` runs once it is shown.
    void refresh(std::function<void()> then = {});
    void select_row(std::optional<int> row);  // as a click on a row or on no row
    void connect_selected();
    void factory_settings();

    bool busy() const { return busy_; }
    bool awaiting_application() const { return awaiting_application_; }
    const ConnectListing& listing() const { return listing_; }
    std::optional<int> selected_row() const { return selected_row_; }
    ui::RowModel* model() const { return model_; }
    QTableView* list() const { return list_; }
    QPushButton* connect_button() const { return connect_; }
    QPushButton* upgrade_button() const { return upgrade_; }
    QPushButton* factory_button() const { return factory_; }

    // A sensor restarted from its bootloader that has not come back by then is given up.
    static constexpr std::chrono::milliseconds kRestartTimeout{30000};

signals:
    void sensor_connected(const rivulet::SensorDeviceEntry& entry);
    // A refresh has finished and its rows are shown.
    void refreshed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh_by_hand();
    void restart_timed_out();
    void show_listing(ConnectListing listing);
    void set_buttons(const ConnectButtons& b);
    void handle_event(const DeviceEvent& event);

    std::shared_ptr<HidLink> link_;
    std::stop_source probe_stop_;
    ConnectListing listing_;
    std::optional<int> selected_row_;
    std::string selected_name_;
    bool awaiting_application_ = false;
    bool busy_ = false;
    std::deque<DeviceEvent> pending_events_;
    std::deque<std::function<void()>> pending_then_;

    ui::RowModel* model_;
    QTableView* list_;
    QLabel* status_;
    QPushButton* connect_;
    QPushButton* upgrade_;
    QPushButton* factory_;
    QPushButton* refresh_;
    QTimer* restart_timeout_;
};

}  // namespace rivulet::gui
