/*
 * Shows the sensor list beside the Connect, Upgrade, Factory and Refresh buttons, and forwards
 * each user choice to the Session, which holds the listing, the selection and the connection
 * state. The view registers as a session observer. listing_changed rebuilds the rows, and
 * connect_state_changed updates the buttons, status text and highlight. Clicks, double-clicks,
 * keys and the list's own selections all reach the session through select_row. show_selection
 * mirrors the session's selection back into the list, and showing_selection_ keeps that mirroring
 * from being sent back to the session.
 */
#include "gui/app/connect_view.h"

#include <QItemSelectionModel>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QShortcut>
#include <QTableView>
#include <QVBoxLayout>

#include "gui/app/factory_dialog.h"
#include "gui/app/upgrade_dialog.h"
#include "gui/ui/dialogs.h"
#include "gui/ui/row_model.h"
#include "gui/ui/widgets.h"

namespace rivulet::gui {

namespace {
// Turns kConnectColumns into row-model columns, with each width converted from dialog units to
// characters.
std::vector<ui::RowModel::Column> connect_columns() {
    std::vector<ui::RowModel::Column> cols;
    for (const auto& c : kConnectColumns) cols.push_back({QString::fromLatin1(c.title), ui::chars_from_dbu(c.width_dbu)});
    return cols;
}
}  // namespace

ConnectView::ConnectView(Session& session, QWidget* parent) : QWidget(parent), session_(session) {
    auto* title = new QLabel(tr("RIVULET CONNECT"), this);
    QFont f = title->font();
    f.setPointSizeF(f.pointSizeF() * 1.6);
    f.setBold(true);
    title->setFont(f);

    connect_ = new QPushButton(tr("Connect"), this);
    connect_->setToolTip(tr("Connect To Sensor"));
    upgrade_ = new QPushButton(tr("Upgrade Firmware"), this);
    upgrade_->setToolTip(tr("Upgrade Sensor Firmware"));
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
    // The list also selects a row by itself (keys, or its current row when it gets the focus back
    // after a dialog): the session follows every selection the list shows.
    connect(list_->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        // Ignores selection changes the view makes itself while clearing, refilling or mirroring
        // the session's selection.
        if (showing_selection_) return;
        const QModelIndexList rows = list_->selectionModel()->selectedRows();
        // An empty selection becomes nullopt, so the session deselects; with single selection only
        // the first row counts.
        select_row(rows.isEmpty() ? std::nullopt : std::optional<int>(rows.front().row()));
    });
    connect(list_, &QTableView::doubleClicked, this, [this](const QModelIndex& i) {
        select_row(i.row());
        connect_selected();
    });
    connect(connect_, &QPushButton::clicked, this, &ConnectView::connect_selected);
    connect(upgrade_, &QPushButton::clicked, this, &ConnectView::upgrade_firmware);
    connect(factory_, &QPushButton::clicked, this, &ConnectView::factory_settings);
    connect(refresh_, &QPushButton::clicked, this, [this] { session_.refresh_by_hand(); });
    auto* f5 = new QShortcut(QKeySequence(Qt::Key_F5), this);
    connect(f5, &QShortcut::activated, this, [this] { session_.refresh_by_hand(); });

    session_.add_observer(this);
    // Called once here so the list and buttons show the session's present state without waiting
    // for a notification.
    listing_changed();
    connect_state_changed();
}

ConnectView::~ConnectView() { retire(); }

void ConnectView::retire() {
    // observing_ makes removal happen once, whether retire is called directly or from the
    // destructor.
    if (!observing_) return;
    observing_ = false;
    session_.remove_observer(this);
}

bool ConnectView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == list_->viewport() && event->type() == QEvent::MouseButtonPress) {
        const auto* press = static_cast<QMouseEvent*>(event);
        // An invalid index means the press fell below the last row or on an empty list.
        if (!list_->indexAt(press->position().toPoint()).isValid()) select_row(std::nullopt);
    }
    return QWidget::eventFilter(watched, event);
}

void ConnectView::listing_changed() {
    // Raised before the model is cleared so the transient empty selection is not forwarded;
    // show_selection lowers it again at its end.
    showing_selection_ = true;
    model_->clear();
    std::vector<QStringList> rows;
    for (const auto& r : session_.listing().rows)
        rows.push_back({ui::qs(r.name), ui::qs(r.serial), ui::qs(r.state), ui::qs(r.type)});
    model_->append_rows(std::move(rows));
    ui::widen_columns_to_contents(list_);
    // A new listing may have left the list's highlight on a row the session no longer has
    // selected (after an upgrade the sensor is listed again, unselected): show the session's.
    show_selection();
    // refreshed is only emitted while the session is not busy.
    if (!session_.busy()) emit refreshed();
}

void ConnectView::show_selection() {
    showing_selection_ = true;
    if (const auto row = session_.selected_row())
        list_->selectRow(static_cast<int>(*row));
    else
        list_->selectionModel()->clear();  // the current row too, which the list would select again
    showing_selection_ = false;
}

void ConnectView::connect_state_changed() {
    const ConnectButtons b = session_.buttons();
    connect_->setEnabled(b.connect);
    upgrade_->setEnabled(b.upgrade);
    factory_->setEnabled(b.factory);
    // Refresh stays disabled while the session is busy or waiting for a sensor's application to
    // come back.
    refresh_->setEnabled(!session_.busy() && !session_.awaiting_application());
    status_->setText(ui::qs(session_.note()));
    show_selection();
}

void ConnectView::select_row(std::optional<int> row) {
    // A negative row, such as an invalid index's -1, is treated as no selection.
    if (row && *row < 0) row.reset();
    session_.select_row(row ? std::optional<std::size_t>(static_cast<std::size_t>(*row)) : std::nullopt);
}

void ConnectView::connect_selected() { session_.connect_selected(); }

void ConnectView::upgrade_firmware() {
    // begin_upgrade gives the program to upgrade, or nothing when no upgrade may start.
    // end_upgrade follows the dialog however it ended.
    const std::optional<uint8_t> program = session_.begin_upgrade();
    if (!program) return;
    run_upgrade_dialog(this, session_.link(), *program);
    session_.end_upgrade();
}

void ConnectView::factory_settings() {
    // As with upgrades, end_factory_settings is always paired with a successful begin, whatever
    // the dialog did.
    if (!session_.begin_factory_settings()) return;
    FactoryDialog::run(this, session_.link());
    session_.end_factory_settings();
}

}  // namespace rivulet::gui
