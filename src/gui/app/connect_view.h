#pragma once
// The Connect view: the sensors found on USB, Connect (with the bootloader path), Upgrade Firmware,
// Refresh and the factory settings. It renders what the session holds and forwards the user's
// commands to it.
#include <QWidget>

#include "gui/views/hosted_view.h"
#include "shell/session.h"

class QLabel;
class QPushButton;
class QTableView;

namespace rivulet::ui {
class RowModel;
}

namespace rivulet::gui {

class ConnectView : public QWidget, public HostedView, public SessionObserver {
    Q_OBJECT
public:
    explicit ConnectView(Session& session, QWidget* parent = nullptr);
    ~ConnectView() override;

    void retire() override;

    // As a click on a row, or on no row.
    void select_row(std::optional<int> row);
    void connect_selected();
    void upgrade_firmware();
    void factory_settings();

    const Session& session() const { return session_; }

signals:
    // A probe has ended and its rows are shown.
    void refreshed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void listing_changed() override;
    void connect_state_changed() override;
    void show_selection();

    Session& session_;
    bool observing_ = true;
    bool showing_selection_ = false;  // the list is being set from the session: not the user's choice
    ui::RowModel* model_;
    QTableView* list_;
    QLabel* status_;
    QPushButton* connect_;
    QPushButton* upgrade_;
    QPushButton* factory_;
    QPushButton* refresh_;
};

}  // namespace rivulet::gui
