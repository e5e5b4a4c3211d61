#include "gui/app/connect_view.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPointer>
#include <QMouseEvent>
#include <QPushButton>
#include <QShortcut>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>
#include <thread>

#include "gui/app/factory_dialog.h"
#include "gui/ui/dialogs.h"
#include "gui/ui/poster.h"
#include "gui/ui/row_model.h"
#include "gui/ui/widgets.h"
#include "link/discovery.h"

namespace rivulet::gui {

namespace {
std::vector<ui::RowModel::Column> connect_columns() {
    std::vector<ui::RowModel::Column> cols;
    for (const auto& c : kConnectColumns) cols.push_back({QString::fromLatin1(c.title), ui::chars_from_dbu(c.width_dbu)});
    return cols;
}
}  // namespace

ConnectView::ConnectView(std::shared_ptr<HidLink> link, QWidget* parent) : QWidget(parent), link_(std::move(link)) {
    auto* title = new QLabel(tr("RIVULET CONNECT"), this);
    QFont f = title->font();
    f.setPointSizeF(f.pointSizeF() * 1.6);
    f.setBold(true);
    title->setFont(f);

    connect_ = new QPushButton(tr("Connect"), this);
    connect_->setToolTip(tr("Connect To Sensor"));
    upgrade_ = new QPushButton(tr("Upgrade Firmware"), this);
    upgrade_->setToolTip(tr("Upgrade Sensor Firmware"));
    upgrade_->hide();  // shown once the upgrade dialog exists
    factory_ = new QPushButton(tr("Set Factory Settings"), this);
    factory_->setToolTip(tr("Set Factory Settings (requires password)"));
    refresh_ = new QPushButton(tr("Refresh"), this);
    refresh_->setToolTip(tr("Search the USB devices for sensors again (F5)"));
    status_ = new QLabel(this);
    status_->setWordWrap(true);
    connect_->setObjectName(QStringLiteral("connect_button"));
    upgrade_->setObjectName(QStringLiteral("upgrade_button"));
    factory_->setObjectName(QStringLiteral("factory_button"));
    refresh_->setObjectName(QStringLiteral("refresh_button"));
    status_->setObjectName(QStringLiteral("connect_status"));

    model_ = new ui::RowModel(connect_columns(), 0, this);
    list_ = ui::make_list_view(model_, this);
    list_->setObjectName(QStringLiteral("sensor_list"));
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    // A click on the empty part of the list clears the selection (the view's clicked signal only
    // tells of rows).
    list_->viewport()->installEventFilter(this);

    auto* panel = new QVBoxLayout;
    panel->addWidget(title);
    panel->addSpacing(12);
    panel->addWidget(connect_);
    panel->addWidget(upgrade_);
    panel->addWidget(factory_);
    panel->addSpacing(12);
    panel->addWidget(refresh_);
    panel->addSpacing(12);
    panel->addWidget(status_);
    panel->addStretch(1);
    auto* panel_widget = new QWidget(this);
    panel_widget->setLayout(panel);
    panel_widget->setFixedWidth(220);
    auto* h = new QHBoxLayout(this);
    h->addWidget(panel_widget);
    h->addWidget(list_, 1);

    connect(list_, &QTableView::clicked, this, [this](const QModelIndex& i) { select_row(i.row()); });
    connect(list_, &QTableView::doubleClicked, this, [this](const QModelIndex& i) {
        select_row(i.row());
        connect_selected();
    });
    connect(connect_, &QPushButton::clicked, this, &ConnectView::connect_selected);
    connect(factory_, &QPushButton::clicked, this, &ConnectView::factory_settings);
    connect(refresh_, &QPushButton::clicked, this, &ConnectView::refresh_by_hand);
    auto* f5 = new QShortcut(QKeySequence(Qt::Key_F5), this);
    connect(f5, &QShortcut::activated, this, &ConnectView::refresh_by_hand);
    restart_timeout_ = new QTimer(this);
    restart_timeout_->setSingleShot(true);
    connect(restart_timeout_, &QTimer::timeout, this, &ConnectView::restart_timed_out);
    set_buttons({});
    refresh();
}

ConnectView::~ConnectView() { probe_stop_.request_stop(); }

bool ConnectView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == list_->viewport() && event->type() == QEvent::MouseButtonPress) {
        const auto* press = static_cast<QMouseEvent*>(event);
        if (!list_->indexAt(press->position().toPoint()).isValid()) select_row(std::nullopt);
    }
    return QWidget::eventFilter(watched, event);
}

void ConnectView::refresh_by_hand() {
    // The same refresh as a device's arrival, for hubs that send no event.
    if (busy_ || awaiting_application_) return;
    handle_event(DeviceEvent{kDeviceArrival, {}, true});
}

void ConnectView::restart_timed_out() {
    if (!awaiting_application_) return;
    awaiting_application_ = false;
    link_->close();
    refresh([this] {
        set_buttons({});
        status_->setText(tr("The sensor did not come back on USB after its restart."));
    });
}

void ConnectView::refresh(std::function<void()> then) {
    if (then) pending_then_.push_back(std::move(then));
    if (busy_) return;
    busy_ = true;
    set_buttons({});
    refresh_->setEnabled(false);
    status_->setText(tr("Searching for sensors..."));
    ui::UiPoster poster(this);
    // The worker owns the link it probes through; if the view goes meanwhile, the result is dropped.
    std::thread([link = link_, poster, stop = probe_stop_.get_token(), this] {
        ConnectListing listing = refresh_sensor_list(*link, stop);
        poster.post([this, listing = std::move(listing)]() mutable { show_listing(std::move(listing)); });
    }).detach();
}

void ConnectView::show_listing(ConnectListing listing) {
    listing_ = std::move(listing);
    model_->clear();
    std::vector<QStringList> rows;
    for (const auto& r : listing_.rows)
        rows.push_back({ui::qs(r.name), ui::qs(r.serial), ui::qs(r.state), ui::qs(r.type)});
    model_->append_rows(std::move(rows));
    ui::widen_columns_to_contents(list_);
    selected_row_.reset();
    list_->clearSelection();
    busy_ = false;
    refresh_->setEnabled(true);
    status_->setText(listing_.rows.empty() ? tr("No sensor found. Plug one in: the list follows.")
                                           : tr("%n sensor(s) found.", nullptr, static_cast<int>(listing_.rows.size())));
    auto thens = std::move(pending_then_);
    pending_then_.clear();
    // A callback may connect, and the main window then replaces this view.
    QPointer<ConnectView> self(this);
    for (auto& t : thens) {
        t();
        if (!self) return;
    }
    emit refreshed();
    if (!busy_ && !pending_events_.empty()) {
        const DeviceEvent e = pending_events_.front();
        pending_events_.pop_front();
        handle_event(e);
    }
}

void ConnectView::set_buttons(const ConnectButtons& b) {
    connect_->setEnabled(b.connect);
    upgrade_->setEnabled(b.upgrade);
    factory_->setEnabled(b.factory);
}

void ConnectView::select_row(std::optional<int> row) {
    if (busy_) return;
    if (!row || *row < 0 || *row >= static_cast<int>(listing_.rows.size())) {
        selected_row_.reset();
        list_->clearSelection();
        set_buttons({});
        return;
    }
    selected_row_ = row;
    const ConnectRow& r = listing_.rows[static_cast<std::size_t>(*row)];
    selected_name_ = r.name;
    list_->selectRow(*row);
    set_buttons(connect_buttons(&listing_.entry_of(r)));
}

void ConnectView::connect_selected() {
    if (busy_) return;
    ui::Messages msgs(this);
    if (!selected_row_) {
        msgs.show(kConnectCaption, kNothingSelected);
        return;
    }
    const SensorDeviceEntry entry = listing_.entry_of(listing_.rows[static_cast<std::size_t>(*selected_row_)]);
    switch (connect_to_sensor(*link_, entry, msgs)) {
        case ConnectOutcome::Failed:
            set_buttons({true, false, false});
            break;
        case ConnectOutcome::AwaitingApplication:
            // The sensor leaves USB and comes back with its firmware: until then the list keeps
            // it, marked as restarting, and its removal does not rebuild the list.
            awaiting_application_ = true;
            model_->set_cell(*selected_row_, 2, tr("Restarting sensor..."));
            selected_row_.reset();
            list_->clearSelection();
            set_buttons({});
            refresh_->setEnabled(false);
            status_->setText(tr("Restarting sensor..."));
            restart_timeout_->start(kRestartTimeout);
            break;
        case ConnectOutcome::StartFailed:
            set_buttons({true, true, true});
            break;
        case ConnectOutcome::Connected:
            emit sensor_connected(entry);
            break;
    }
}

void ConnectView::factory_settings() {
    if (busy_) return;
    ui::Messages msgs(this);
    if (!selected_row_) {
        msgs.show(kFactoryCaption, kNothingSelected);
        return;
    }
    const SensorDeviceEntry entry = listing_.entry_of(listing_.rows[static_cast<std::size_t>(*selected_row_)]);
    link_->close();
    if (link_->open(entry.path, kMaintenanceWaitMs) != 0) {
        msgs.show(kFactoryCaption, "Failed to connect to sensor");
        return;
    }
    FactoryDialog::run(this, link_);
    link_->close();
    refresh([this] {
        select_row(std::nullopt);
        set_buttons({});
    });
}

void ConnectView::device_change(const DeviceEvent& event) {
    if (busy_) {
        pending_events_.push_back(event);
        return;
    }
    handle_event(event);
}

void ConnectView::handle_event(const DeviceEvent& event) {
    const int kind = device_change_kind(event.event_code);
    if (kind == kKindArrival) {
        refresh([this] {
            const auto row = reselect_row(listing_, selected_name_);
            if (row) {
                selected_row_ = static_cast<int>(*row);
                list_->selectRow(static_cast<int>(*row));
            }
            if (awaiting_application_) {
                awaiting_application_ = false;
                restart_timeout_->stop();
                link_->close();
                if (selected_row_) {
                    connect_selected();
                    return;
                }
            }
            set_buttons({});
        });
    } else if (kind == kKindRemoveComplete) {
        if (awaiting_application_) return;  // the restarting sensor going away, as expected
        refresh([this] {
            selected_row_.reset();
            list_->clearSelection();
            set_buttons({});
        });
    }
}

}  // namespace rivulet::gui
