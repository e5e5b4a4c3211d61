#pragma once
// "Upgrade Firmware" / "Upgrade Bootloader": the image chosen and confirmed, then streamed to the
// sensor by the upgrade worker while the dialog shows a status line and the share of the image
// written. The caller has opened the link and closes it afterwards.
#include <QDialog>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "firmware/upgrade.h"
#include "link/hid_link.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace rivulet::gui {

// Asks which image to write (and, for a bootloader, whether at all), shows its size and SHA-256
// and asks to go on, then runs the transfer. 1 when the upgrade completed; 2 when it failed, was
// cancelled or never started.
int run_upgrade_dialog(QWidget* owner, const std::shared_ptr<HidLink>& link, uint8_t running_program);

class UpgradeDialog : public QDialog {
    Q_OBJECT
  public:
    UpgradeDialog(std::shared_ptr<HidLink> link, UpgradeKind kind, std::vector<uint8_t> image,
                  QWidget* parent = nullptr);
    ~UpgradeDialog() override;

    // Starts the worker; false (nothing started) when its thread cannot be made.
    bool start();
    // Cancel, Escape and closing come here: the cancel rules decide.
    void done(int result) override;

  signals:
    // The bar moved (tests wait on it).
    void progressed(int percent);

  private:
    void upgrade_progress(uint32_t bytes);
    void upgrade_done(const UpgradeOutcome& outcome);

    std::shared_ptr<HidLink> link_;
    UpgradeKind kind_;
    std::shared_ptr<const std::vector<uint8_t>> image_;
    QLabel* status_;
    QProgressBar* progress_;
    QPushButton* cancel_;
    std::unique_ptr<UpgradeWorker> worker_;
    bool ended_ = false;  // the worker reported, or the dialog was closed: later reports are stale
};

}  // namespace rivulet::gui
