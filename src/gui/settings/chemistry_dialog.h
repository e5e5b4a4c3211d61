#pragma once
// "Configure Chemistry": one tab per chemistry; the page of the selected tab edits that chemistry's
// common block and parameter block, and Save makes it the sensor's chemistry.
#include <QDialog>
#include <memory>

#include "link/hid_link.h"
#include "settings/chemistry_pages.h"

class QPushButton;
class QTabWidget;

namespace rivulet::gui {

class ChemistryPageWidget;

class ChemistryDialog : public QDialog {
    Q_OBJECT
public:
    // Reads the sensor's chemistry into `buffers` (which the caller keeps for the program's life)
    // and runs the dialog; says why and returns at once when it cannot be read.
    static void run(QWidget* parent, const std::shared_ptr<HidLink>& link, ChemistryBuffers& buffers);

    // `session` has been opened.
    ChemistryDialog(std::shared_ptr<HidLink> link, std::unique_ptr<ChemistrySession> session,
                    QWidget* parent = nullptr);
    ~ChemistryDialog() override;

    void change_tab(int tab);
    void save();

private:
    void show_page();
    void select(bool selected);
    void update_save();

    std::shared_ptr<HidLink> link_;
    std::unique_ptr<ChemistrySession> session_;
    QTabWidget* tabs_;
    ChemistryPageWidget* page_ = nullptr;  // the one page, inside the selected tab
    QPushButton* save_;
};

}  // namespace rivulet::gui
