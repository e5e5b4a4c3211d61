/*
 * Lists the state table in one of two modes and writes that listing as a summary file. The dialog
 * keeps its own copy of the states. Each Go reads the controls into DefinitionControls, walks the
 * copy with state_machine_walk, keeps the resulting Listing and turns its rows into strings for
 * the RowModel. Enabling and red marking come from definition_enabling, which judges the typed
 * state numbers against the last index. Save writes whatever Listing was last built or cleared.
 */
#include "gui/statemachine/definition_window.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>

#include "gui/ui/dialogs.h"
#include "gui/ui/row_model.h"
#include "gui/ui/widgets.h"
#include "statemachine/files.h"

namespace rivulet::gui {

namespace {

// Converts the shared column table into RowModel columns, keeping each header and width in order.
std::vector<ui::RowModel::Column> listing_model_columns() {
    std::vector<ui::RowModel::Column> columns;
    for (const ListingColumn& c : listing_columns()) columns.push_back({QString::fromLatin1(c.header), c.width});
    return columns;
}

// A state-number field that starts at "0" and accepts up to ten digits. Empty text passes the
// validator, so empty and too-large numbers reach read_controls and are judged by the enabling
// rules.
QLineEdit* state_edit(QWidget* parent) {
    auto* e = new QLineEdit(QStringLiteral("0"), parent);
    e->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,10}")), e));
    e->setFixedWidth(60);
    return e;
}

}  // namespace

DefinitionWindow::DefinitionWindow(std::span<const StateRecord> states, QWidget* parent)
    : QDialog(parent), states_(states.begin(), states.end()) {
    // An empty table gets one default state, so last_index (size minus one) never wraps around to
    // the largest unsigned value.
    if (states_.empty()) states_.emplace_back();
    setWindowTitle(QString::fromLatin1(kDefinitionCaption));

    model_ = new ui::RowModel(listing_model_columns(), 0, this);
    list_ = ui::make_list_view(model_, this);
    list_->setObjectName(QStringLiteral("listing"));

    mode_ = new QComboBox(this);
    mode_->setObjectName(QStringLiteral("listing_mode"));
    mode_->addItem(tr("Definition"));
    mode_->addItem(tr("Dry Run"));
    start_label_ = new QLabel(tr("Start Dry Run At State:"), this);
    start_label_->setObjectName(QStringLiteral("start_label"));
    start_ = state_edit(this);
    start_->setObjectName(QStringLiteral("start_edit"));
    timeout_check_ = new QCheckBox(tr("Simulate Pump Timeout On State:"), this);
    timeout_check_->setObjectName(QStringLiteral("timeout_check"));
    timeout_ = state_edit(this);
    timeout_->setObjectName(QStringLiteral("timeout_edit"));
    simulate_depth_ = new QCheckBox(tr("Simulate Depth Triggers"), this);
    simulate_depth_->setObjectName(QStringLiteral("simulate_depth"));
    shrink_ = new QCheckBox(tr("Shrink Counter && Trigger Columns"), this);
    shrink_->setObjectName(QStringLiteral("shrink"));
    go_ = new QPushButton(tr("Go"), this);
    go_->setObjectName(QStringLiteral("go_button"));
    save_ = new QPushButton(tr("Save..."), this);
    save_->setObjectName(QStringLiteral("save_button"));
    // Go is the default button, so Enter in a number field runs the listing. Save is kept from
    // becoming the default on focus.
    go_->setDefault(true);
    save_->setAutoDefault(false);

    auto* controls = new QGridLayout;
    controls->addWidget(new QLabel(tr("Mode"), this), 0, 0);
    controls->addWidget(mode_, 0, 1);
    controls->addWidget(start_label_, 1, 0);
    controls->addWidget(start_, 1, 1);
    controls->addWidget(timeout_check_, 2, 0);
    controls->addWidget(timeout_, 2, 1);
    controls->addWidget(simulate_depth_, 0, 3);
    controls->addWidget(shrink_, 1, 3);
    controls->setColumnMinimumWidth(2, 24);
    controls->setColumnStretch(4, 1);
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(go_);
    buttons->addWidget(save_);
    buttons->addStretch(1);
    auto* top = new QHBoxLayout;
    top->addLayout(controls, 1);
    top->addLayout(buttons);
    auto* v = new QVBoxLayout(this);
    v->addLayout(top);
    v->addWidget(list_, 1);
    resize(1100, 520);

    // A mode change clears the listing. Only Definition relists at once; a dry run waits for Go.
    connect(mode_, &QComboBox::currentIndexChanged, this, &DefinitionWindow::mode_changed);
    connect(timeout_check_, &QCheckBox::toggled, this, &DefinitionWindow::update_enabling);
    connect(start_, &QLineEdit::textChanged, this, &DefinitionWindow::update_enabling);
    connect(timeout_, &QLineEdit::textChanged, this, &DefinitionWindow::update_enabling);
    connect(shrink_, &QCheckBox::toggled, this, &DefinitionWindow::apply_widths);
    connect(go_, &QPushButton::clicked, this, &DefinitionWindow::go);
    connect(save_, &QPushButton::clicked, this, &DefinitionWindow::save_summary);

    // The controls start from their defaults, and the first listing is built before the dialog is
    // shown.
    fill_controls(DefinitionControls{});
    go();
}

void DefinitionWindow::fill_controls(const DefinitionControls& c) {
    // The mode signal is blocked, so setting the index does not run mode_changed (which would
    // clear and relist). Enabling and widths are refreshed explicitly below.
    const QSignalBlocker block(mode_);
    mode_->setCurrentIndex(static_cast<int>(c.mode));
    start_->setText(ui::qs(c.start_text));
    timeout_check_->setChecked(c.timeout_ticked);
    timeout_->setText(ui::qs(c.timeout_text));
    shrink_->setChecked(c.shrink);
    update_enabling();
    apply_widths();
}

DefinitionControls DefinitionWindow::read_controls() const {
    DefinitionControls c;
    // Index 1 is the second item, Dry Run. Any other index counts as Definition.
    c.mode = mode_->currentIndex() == 1 ? ListingMode::DryRun : ListingMode::Definition;
    c.start_text = ui::latin1(start_->text());
    c.timeout_ticked = timeout_check_->isChecked();
    c.timeout_text = ui::latin1(timeout_->text());
    c.shrink = shrink_->isChecked();
    return c;
}

void DefinitionWindow::update_enabling() {
    // All enabling, including Go and the red marks, comes from one call on the current control
    // texts and the last state index. That is why every text or tick change reruns it.
    const DefinitionEnabling e = definition_enabling(read_controls(), last_index());
    go_->setEnabled(e.go);
    start_->setEnabled(e.start_edit);
    start_label_->setEnabled(e.start_edit);
    timeout_check_->setEnabled(e.timeout_check);
    timeout_->setEnabled(e.timeout_edit);
    ui::set_red(start_, e.start_red);
    ui::set_red(timeout_, e.timeout_red);
    simulate_depth_->setEnabled(e.simulate_depth);
}

void DefinitionWindow::apply_widths() {
    // Starts from the model's stored widths, then hides and widens columns on top of them.
    ui::RowModel::apply_widths(list_, *model_);
    const bool shrink = shrink_->isChecked();
    // Caps any widening at sixty average characters; for example, a 7-pixel average gives 420
    // pixels.
    const int widest = 60 * list_->fontMetrics().averageCharWidth();
    const QAbstractItemView* view = list_;  // QTableView hides the measure the base offers
    for (int c = 0; c < kListingColumns; ++c) {
        // A zero width from listing_column_width for the chosen shrink setting hides the column,
        // so ticking shrink hides those columns rather than narrowing them.
        list_->setColumnHidden(c, listing_column_width(c, shrink) == 0);
        // A column is widened to what it holds ("operating" is wider than eight average
        // characters, a pump cell than 27), never narrowed below its own width.
        const int needed = std::min(view->sizeHintForColumn(c), widest);
        // For example, with widest 420: a column of width 64 whose contents need 90 becomes 90,
        // one needing 500 becomes 420, and one needing 40 stays 64.
        if (needed > list_->columnWidth(c)) list_->setColumnWidth(c, needed);
    }
}

void DefinitionWindow::mode_changed() {
    const DefinitionControls c = read_controls();
    model_->clear();
    // The old rows are dropped and listing_ is reset, keeping only the mode, so a save before the
    // next Go does not write rows from the other mode.
    listing_ = Listing{};
    listing_.mode = c.mode;
    update_enabling();
    if (c.mode == ListingMode::Definition) go();
}

void DefinitionWindow::go() {
    const DefinitionControls c = read_controls();
    // The title follows the mode and the last index.
    setWindowTitle(ui::qs(definition_title(c.mode, last_index())));
    model_->clear();
    // The walk options come from the same controls read above and the last index, so the listing
    // matches the start and timeout numbers on screen.
    listing_ = state_machine_walk(states_, definition_walk_options(c, last_index()));
    std::vector<QStringList> rows;
    rows.reserve(listing_.rows.size());
    for (const ListingRow& row : listing_.rows) {
        QStringList cells;
        for (const std::string& cell : row.cells) cells << ui::qs(cell);
        rows.push_back(std::move(cells));
    }
    // All converted rows go to the model in one call.
    model_->append_rows(std::move(rows));
    // Widths are applied again because new contents change what each column needs.
    apply_widths();
    // A message box appears only when dry_run_end_message returns a text.
    if (const auto message = dry_run_end_message(listing_)) ui::message(this, kDryRunCaption, *message);
}

void DefinitionWindow::save_summary() {
    const QString path = ui::save_file(
        this, {QStringLiteral("State Machine Summary File"),
               {QStringLiteral("CSV Files (*.csv)"), QStringLiteral("All Files (*)")},
               QStringLiteral("csv"),
               {}});
    // An empty path means the file dialog was cancelled, and nothing is written.
    if (path.isEmpty()) return;
    ui::Messages msgs(this);
    // The path is converted with the file-system encoding. Any messages from writing are shown
    // over this dialog through msgs.
    state_machine_save_summary(listing_, QFile::encodeName(path).toStdString(), msgs);
}

}  // namespace rivulet::gui
