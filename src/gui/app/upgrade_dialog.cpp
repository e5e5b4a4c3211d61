/*
 * Runs a firmware or bootloader upgrade from the GUI. run_upgrade_dialog asks for the upgrade kind
 * and image file, loads and confirms the image, then builds an UpgradeDialog whose start creates
 * the UpgradeWorker. The worker's progress and done events reach the dialog through a UiPoster and
 * update the status label and percentage bar. ended_ is shared between the worker's final report
 * and the user closing the dialog: once it is set, later events are ignored and done closes
 * without asking. The dialog's result is what run_upgrade_dialog returns.
 */
#include "gui/app/upgrade_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <system_error>

#include "gui/ui/dialogs.h"
#include "gui/ui/poster.h"

namespace rivulet::gui {

namespace {
// These are the dialog's result codes, and run_upgrade_dialog returns them as well. Any result
// other than kResultCompleted from run_dialog counts as not completed.
constexpr int kResultCompleted = 1;
constexpr int kResultNotCompleted = 2;
}  // namespace

int run_upgrade_dialog(QWidget* owner, const std::shared_ptr<HidLink>& link, uint8_t running_program) {
    ui::Messages msgs(owner);
    const std::optional<UpgradeKind> kind = choose_upgrade_kind(running_program, msgs);
    if (!kind) return kResultNotCompleted;
    const ImageFileChoice choice = image_file_choice(*kind);
    ui::FileDialogSpec spec;
    spec.title = QString::fromLatin1(choice.title);
    spec.filters = {QString::fromLatin1(choice.filter)};
    spec.default_suffix = QString::fromLatin1(choice.default_suffix);
    const QString path = ui::open_file(owner, spec);
    if (path.isEmpty()) return kResultNotCompleted;
    std::optional<std::vector<uint8_t>> image = load_and_confirm_image(path.toStdString(), *kind, msgs);
    if (!image) return kResultNotCompleted;

    UpgradeDialog dialog(link, *kind, std::move(*image), owner);
    // start fails only when the worker cannot be created, and in that case the dialog is never
    // shown.
    if (!dialog.start()) {
        msgs.show(kUpgradeCaption, kFailedToStartUpgrade, MessageButtons::Ok, MessageIcon::Error);
        return kResultNotCompleted;
    }
    // Rejecting, or any other result code, maps to kResultNotCompleted.
    return ui::run_dialog(dialog) == kResultCompleted ? kResultCompleted : kResultNotCompleted;
}

UpgradeDialog::UpgradeDialog(std::shared_ptr<HidLink> link, UpgradeKind kind, std::vector<uint8_t> image,
                             QWidget* parent)
    : QDialog(parent),
      link_(std::move(link)),
      kind_(kind),
      image_(std::make_shared<const std::vector<uint8_t>>(std::move(image))) {
    setWindowTitle(QString::fromLatin1(upgrade_title(kind)));
    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("upgrade_status"));
    status_->setMinimumWidth(320);
    progress_ = new QProgressBar(this);
    progress_->setObjectName(QStringLiteral("upgrade_progress"));
    progress_->setRange(0, 100);
    progress_->setValue(0);
    // With the range 0..100 the bar's value is itself the percentage, which %p shows.
    progress_->setFormat(QStringLiteral("%p %"));
    cancel_ = new QPushButton(tr("Cancel"), this);
    cancel_->setObjectName(QStringLiteral("cancel_button"));
    auto* v = new QVBoxLayout(this);
    v->addWidget(status_);
    v->addWidget(progress_);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cancel_);
    v->addLayout(buttons);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
}

UpgradeDialog::~UpgradeDialog() {
    // This is set before the worker is destroyed, so upgrade_progress and upgrade_done return at
    // once if they are reached during that.
    ended_ = true;
    worker_.reset();
}

bool UpgradeDialog::start() {
    const ui::UiPoster poster(this);
    // Adapts the poster to the worker's PostToOwner callback, so the worker's events are handed to
    // the poster instead of touching widgets directly.
    PostToOwner post = [poster](std::function<void()> fn) { poster.post(std::move(fn)); };
    UpgradeWorker::Events events;
    // The poster runs these only while this dialog exists.
    events.progress = [this](uint32_t bytes) { upgrade_progress(bytes); };
    events.done = [this](const UpgradeOutcome& outcome) { upgrade_done(outcome); };
    try {
        worker_ = std::make_unique<UpgradeWorker>(link_, image_, kind_, std::move(post), std::move(events));
    } catch (const std::system_error&) {
        return false;
    }
    status_->setText(ui::qs(upgrade_progress_text(0)));
    return true;
}

void UpgradeDialog::upgrade_progress(uint32_t bytes) {
    if (ended_) return;
    status_->setText(ui::qs(upgrade_progress_text(bytes)));
    // The bar's percentage is derived from the bytes written and the image's size.
    const int percent = upgrade_percent(bytes, image_->size());
    progress_->setValue(percent);
    emit progressed(percent);
}

void UpgradeDialog::upgrade_done(const UpgradeOutcome& outcome) {
    if (ended_) return;
    // This is set first, so a repeated done event, or closing the dialog while the result box is
    // open, finds the upgrade already ended.
    ended_ = true;
    worker_.reset();
    const std::string text = upgrade_done_text(outcome);
    status_->setText(ui::qs(text));
    const bool ok = outcome.result == kUpgradeOk;
    // A Cancel question or warning still open is moot now: it goes, and the result takes its place.
    ui::dismiss_messages(this);
    // The box also says where a failed upgrade left the sensor.
    ui::message(this, kUpgradeCaption, upgrade_outcome_message(outcome, kind_), MessageButtons::Ok,
                ok ? MessageIcon::Information : MessageIcon::Error);
    // The base done is called directly, bypassing this class's override and its cancel question,
    // so the real result is kept.
    QDialog::done(ok ? kResultCompleted : kResultNotCompleted);
}

void UpgradeDialog::done(int result) {
    (void)result;
    if (ended_) {
        QDialog::done(kResultNotCompleted);
        return;
    }
    ui::Messages msgs(this);
    // The cancel rules are told a transfer is running only when a worker exists and reports itself
    // running; otherwise they get nullopt.
    const std::optional<UpgradeKind> running =
        worker_ && worker_->running() ? std::optional<UpgradeKind>(kind_) : std::nullopt;
    // upgrade_may_close shows the cancel question or warning. A refusal leaves the dialog open and
    // the upgrade going.
    if (!upgrade_may_close(running, msgs)) return;
    // The worker may have reported while the question was open (which closed it); its result has
    // then been shown.
    if (ended_) return;
    if (running) status_->setText(QString::fromLatin1(kStoppingText));
    ended_ = true;
    // Cancels, and waits up to a second for the block in flight.
    worker_.reset();
    QDialog::done(kResultNotCompleted);
}

}  // namespace rivulet::gui
