// The processing dialogs, offscreen: opening rules, enabling rules through the widgets, the saved
// files against the fixtures' expected output, batch processing, and runs on a worker thread.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "gui/processing/batch_dialog.h"
#include "gui/processing/dic_dialog.h"
#include "gui/processing/nutrient_dialog.h"
#include "gui/processing/ph_dialog.h"
#include "gui/processing/processing_frame.h"
#include "gui/processing/ta_dialog.h"
#include "gui/ui/row_model.h"
#include "gui/ui/widgets.h"
#include "gui_support.h"
#include "processing/batch.h"
#include "params/chemistry_config.h"

using namespace rivulet;
using namespace rivulet::gui;
using namespace rivulet::testing;
using namespace std::chrono_literals;

namespace {

namespace fs = std::filesystem;

// Builds the path under the test data folder's processing directory. lexically_normal tidies it
// without touching the filesystem.
std::string fixture(const std::string& name) {
    return (fs::path(RIVULET_TEST_DATA_DIR) / "processing" / name).lexically_normal().string();
}

// Reads the whole file in binary, so byte-for-byte comparisons see line endings as written. A file
// that cannot be opened yields an empty string.
std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

using RunFn = void (*)(QWidget*);

// The thermistor calibrations the main window keeps from one pH or DIC file to the next.
KeptThermistors kept_thermistors;
// Adapters that give the pH and DIC runs the RunFn shape by passing the shared kept_thermistors.
void run_ph(QWidget* parent) { PhDialog::run(parent, kept_thermistors); }
void run_dic(QWidget* parent) { DicDialog::run(parent, kept_thermistors); }

// The frame of a processing dialog, and the rows of its result list and log.
ProcessingFrame& frame_of(const QWidget& dialog) {
    return *named<ProcessingFrame>(dialog, "processing_frame");
}
ui::RowModel& results_of(const ProcessingFrame& f) {
    return list_rows(f, "results");
}
ui::RowModel& log_of(const ProcessingFrame& f) {
    return list_rows(f, "log");
}

// A control of one of the DIC dialog's inlets: "type", "intake_state", "measurement_state",
// "crm_value".
template <class T>
T* inlet(const DicDialog& d, int i, const char* part) {
    // Builds the object name from the inlet index and part; inlet 1's CRM edit is
    // "inlet_1_crm_value".
    return named<T>(d, QStringLiteral("inlet_%1_%2").arg(i).arg(QLatin1String(part)));
}

struct ProcessingTest : ::testing::Test {
    ScriptedDialogs dialogs;
    fs::path dir;

    void SetUp() override {
        kept_thermistors = {};  // each test starts as a new program
        // The folder name joins suite, test and process id, so no two tests or concurrent runs
        // share files. Leftovers from an earlier run with the same name are removed first.
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir = fs::temp_directory_path() /
              ("rivulet_gui_" + std::string(info->test_suite_name()) + "_" + info->name() + "_" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    std::string temp(const std::string& name) const { return (dir / name).string(); }
    // Writes the text in binary and returns the full path, ready to queue as a dialog answer.
    std::string write(const std::string& name, const std::string& text) const {
        std::ofstream(temp(name), std::ios::binary) << text;
        return temp(name);
    }
    // Queues one path as the answer to the next file request. Answers are consumed in the order
    // they are queued.
    void answer(const std::string& path) { dialogs.file_answers.push_back({QString::fromStdString(path)}); }

    // Process, then wait for the run's end.
    static void process(ProcessingFrame& f) {
        // The ASSERTs inside this helper only return from the helper, so a caller goes on after a
        // failure here. The wait allows a run up to 60 s.
        ASSERT_TRUE(named<QPushButton>(f, "process_button")->isEnabled());
        QTest::mouseClick(named<QPushButton>(f, "process_button"), Qt::LeftButton);
        ASSERT_TRUE(eventually_with_events([&] { return !f.busy(); }, 60s));
    }
    // Each message as "caption: text", so a whole sequence of messages can be compared in one
    // expectation.
    std::vector<std::string> messages() const {
        std::vector<std::string> out;
        for (const auto& m : dialogs.messages) out.push_back(m.caption + ": " + m.text);
        return out;
    }
};

// Each single-file dialog processes its fixture and saves what `rivulet-cli process` writes: the
// ".expected.csv" beside it (the CLI tests hold the CLI to the same files). TA and DIC save four
// columns of the five and seven they show.
struct FixtureCase {
    const char* file;
    RunFn run;
    const char* title;  // after filling
    // Columns the result list shows, which can exceed the columns saved.
    int shown_columns;
    // Rows the fixture yields after processing.
    int rows;
};

TEST_F(ProcessingTest, EachDialogSavesWhatTheCommandLineWrites) {
    const FixtureCase cases[] = {
        {"nutrient_nitrate", &NutrientDialog::run, "Process Raw Nitrate Data", 8, 2},
        {"nutrient_iron_legacy", &NutrientDialog::run, "Process Raw Iron Data", 8, 2},
        {"ph", &run_ph, "Process Raw pH Data", 8, 1},
        {"ta", &TaDialog::run, "Process Raw TA Data", 5, 2},
        {"dic", &run_dic, "Process Raw DIC Data", 7, 3},
    };
    // Each case queues two answers in order: the raw fixture for the open request, then the output
    // path for Save.
    for (const FixtureCase& c : cases) {
        SCOPED_TRACE(c.file);
        dialogs.messages.clear();
        // A name a user may well type: the message shows it as typed.
        const std::string out = temp(std::string(c.file) + "-r\xC3\xA9sultat-\xD0\xB4\xD0\xB0\xD0\xBD\xD0\xBD\xD1\x8B\xD0\xB5.csv");
        answer(fixture(std::string(c.file) + ".csv"));
        answer(out);
        std::string title;
        // The hook runs while the dialog is modal. It checks Save is off, processes, checks the
        // list, log and progress, then clicks Save.
        dialogs.on_dialog = [&](QDialog& d) {
            title = d.windowTitle().toStdString();
            ProcessingFrame* f = &frame_of(d);
            EXPECT_FALSE(named<QPushButton>(*f, "save_button")->isEnabled())
                << "nothing to save before processing";
            process(*f);
            EXPECT_EQ(results_of(*f).rowCount(), c.rows);
            EXPECT_EQ(results_of(*f).columnCount(), c.shown_columns);
            EXPECT_GT(log_of(*f).rowCount(), 0);
            EXPECT_EQ(named<QProgressBar>(*f, "progress")->value(),
                      named<QProgressBar>(*f, "progress")->maximum());
            EXPECT_TRUE(named<QPushButton>(*f, "save_button")->isEnabled());
            QTest::mouseClick(named<QPushButton>(*f, "save_button"), Qt::LeftButton);
            return 0;
        };
        c.run(nullptr);
        EXPECT_EQ(title, c.title);
        // The saved bytes must equal the fixture's expected output exactly.
        EXPECT_EQ(slurp(out), slurp(fixture(std::string(c.file) + ".expected.csv")));
        ASSERT_EQ(dialogs.messages.size(), 1u);
        EXPECT_EQ(dialogs.messages[0].caption, "Save Processed Output");
        // shown_text is compared with the path decoded as UTF-8, so a Latin-1 rendering of the
        // name would fail.
        EXPECT_EQ(dialogs.messages[0].shown_text, "Processed Output saved to " + QString::fromUtf8(out.c_str()));
        // Requests accumulate across cases, two per case (open and save), so their count stays
        // even.
        ASSERT_EQ(dialogs.file_requests.size() % 2, 0u);
        const auto& save_request = dialogs.file_requests.back();
        EXPECT_EQ(save_request.title, "Processed Results Output File");
        EXPECT_EQ(save_request.filters, (QStringList{"CSV Files (*.csv)", "All Files (*.*)"}));
    }
    // The first request is the first case's open request; its filters and default suffix are
    // pinned here.
    const auto& open_request = dialogs.file_requests.front();
    EXPECT_EQ(open_request.title, "Raw Output File");
    EXPECT_EQ(open_request.filters, (QStringList{"Raw Output Files (*.csv)", "All Files (*.*)"}));
    EXPECT_EQ(open_request.default_suffix, "csv");
}

// Without a header start line every dialog says so and opens with empty controls; a header of
// another chemistry closes it after the message.
TEST_F(ProcessingTest, NoHeaderOpensEmptyAndWrongTypeCloses) {
    struct Case {
        RunFn run;
        const char* title;
        const char* no_header;
        const char* other_file;
        const char* name;
    };
    const Case cases[] = {
        {&NutrientDialog::run, kNutrientTitle, kNutrientNoHeader, "dic.csv", "Nutrient"},
        {&run_ph, kPhTitle, kPhNoHeader, "ta.csv", "pH"},
        {&TaDialog::run, kTaTitle, kTaNoHeader, "dic.csv", "TA"},
        {&run_dic, kDicTitle, kDicNoHeader, "nutrient_nitrate.csv", "DIC"},
    };
    // Valid keys of every chemistry, but no "%RIVULET.HEADER_START".
    const std::string keys_only = write("keys_only.csv",
                                        "%RIVULET.CHEMISTRY.TYPE=1\n%RIVULET.CHEMISTRY.SAMPLE_INTAKE_STATE=7\n"
                                        "%RIVULET.CHEMISTRY.INLET.0.TYPE=1\n%RIVULET.HEADER_END\n"
                                        "1,7,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        dialogs.messages.clear();
        dialogs.dialogs_run.clear();
        answer(keys_only);
        dialogs.on_dialog = [&](QDialog& d) {
            // The hook checks every combo box has no selection and every line edit is empty.
            for (QComboBox* combo : d.findChildren<QComboBox*>()) EXPECT_EQ(combo->currentIndex(), -1);
            for (QLineEdit* edit : d.findChildren<QLineEdit*>()) EXPECT_EQ(edit->text(), "");
            EXPECT_FALSE(named<QPushButton>(frame_of(d), "save_button")->isEnabled());
            return 0;
        };
        c.run(nullptr);
        // Exactly one message, captioned with the dialog's title and carrying that chemistry's
        // no-header text.
        EXPECT_EQ(messages(), std::vector<std::string>{std::string(c.title) + ": " + c.no_header});
        // After the message the dialog still ran, once, under its own title.
        EXPECT_EQ(dialogs.dialogs_run, std::vector<QString>{c.title});

        dialogs.messages.clear();
        dialogs.dialogs_run.clear();
        answer(fixture(c.other_file));
        // A fixture of another chemistry gives the wrong-type message, and no dialog runs.
        c.run(nullptr);
        EXPECT_EQ(messages(), std::vector<std::string>{std::string(c.title) + ": This file has the wrong chemistry type for " +
                                                       c.name + " processing."});
        EXPECT_TRUE(dialogs.dialogs_run.empty());

        // Cancelled: nothing shown.
        dialogs.messages.clear();
        // No path is queued for this call, so the open request gets no answer and run shows
        // nothing.
        c.run(nullptr);
        EXPECT_TRUE(dialogs.messages.empty());
        EXPECT_TRUE(dialogs.dialogs_run.empty());
    }
}

// A run that reads the whole file and gives no row ends its log with a line that says so (a
// processed output file saved over its raw file read as an empty list and nothing else).
TEST_F(ProcessingTest, ARunWithoutResultsSaysSoInTheLog) {
    const std::pair<const char*, RunFn> cases[] = {{"nutrient_nitrate", &NutrientDialog::run},
                                                   {"ph", &run_ph},
                                                   {"ta", &TaDialog::run},
                                                   {"dic", &run_dic}};
    for (const auto& [name, run] : cases) {
        SCOPED_TRACE(name);
        std::string text = slurp(fixture(std::string(name) + ".csv"));
        // Keeps the text up to and including the newline that ends the "%Counter" line. The file
        // then has its whole header and no record.
        text.resize(text.find('\n', text.find("%Counter")) + 1);  // the header and no record
        const std::string none = write(std::string(name) + " none.csv", text);
        // Each chemistry runs twice: the full fixture, which must give rows, then the cut copy,
        // which must give none.
        for (const std::string& file : {fixture(std::string(name) + ".csv"), none}) {
            answer(file);
            std::string last;
            dialogs.on_dialog = [&](QDialog& d) {
                ProcessingFrame* f = &frame_of(d);
                process(*f);
                last = log_of(*f).cell(log_of(*f).rowCount() - 1, 0).toStdString();
                EXPECT_EQ(results_of(*f).rowCount() == 0, file == none);
                return 0;
            };
            run(nullptr);
            if (file == none)
                EXPECT_EQ(last, "No results in " + none);
            else
                EXPECT_NE(last.rfind("No results", 0), 0u) << last;
        }
    }
}

// Each dialog names its raw file above the list, as the user typed it (UTF-8, not Latin-1),
// elided in the middle when it does not fit, whole in the tooltip.
TEST_F(ProcessingTest, EachDialogShowsItsRawFile) {
    const std::pair<const char*, RunFn> cases[] = {{"nutrient_nitrate", &NutrientDialog::run},
                                                   {"ph", &run_ph},
                                                   {"ta", &TaDialog::run},
                                                   {"dic", &run_dic}};
    // A folder name with a non-ASCII character, so the label must show UTF-8 text as typed.
    fs::create_directories(dir / "Fahrt S\u00fcd");
    // Three components of 120 letters each make the path far longer than the label can show at
    // 1400 pixels, forcing elision.
    const std::string long_dir = std::string(120, 'a') + "/" + std::string(120, 'b') + "/" + std::string(120, 'c');
    fs::create_directories(dir / long_dir);
    for (const auto& [name, run] : cases) {
        SCOPED_TRACE(name);
        const std::string file = std::string(name) + ".csv";
        const std::string text = slurp(fixture(file));
        for (const std::string& path : {write("Fahrt S\u00fcd/" + file, text), write(long_dir + "/" + file, text)}) {
            answer(path);
            dialogs.on_dialog = [&](QDialog& d) {
                auto* label = d.findChild<QLabel*>("raw_file_label");
                EXPECT_NE(label, nullptr);
                if (!label) return 0;
                // Resizing and showing gives the label a real width before its text is checked.
                d.resize(1400, 600);
                d.show();
                QCoreApplication::processEvents();
                const QString full = QString::fromUtf8(path.c_str());
                EXPECT_EQ(label->toolTip(), full);
                // The short path under the non-ASCII folder stays below 150 characters and is
                // shown whole. The long one is elided.
                if (path.size() < 150) {
                    EXPECT_EQ(label->text(), full);
                } else {
                    EXPECT_LT(label->text().size(), full.size());
                    // The elided text holds the ellipsis character, keeps the path's first ten
                    // characters and ends with the file name, so only the middle is dropped.
                    EXPECT_TRUE(label->text().contains(QChar(0x2026))) << label->text().toStdString();
                    EXPECT_TRUE(label->text().startsWith(full.left(10)));
                    EXPECT_TRUE(label->text().endsWith("/" + QString::fromLatin1(file)));
                }
                d.hide();
                return 0;
            };
            run(nullptr);
        }
    }
}

TEST_F(ProcessingTest, NutrientEnablingTitlesAndHeadingsFollowTheControls) {
    answer(fixture("nutrient_nitrate.csv"));
    const std::string out = temp("out.csv");
    answer(out);
    dialogs.on_dialog = [&](QDialog& dd) {
        // dynamic_cast to a reference throws if the hook is handed another dialog type, which
        // fails the test.
        auto& d = dynamic_cast<NutrientDialog&>(dd);
        // The header: Standard 1 adjustment, Sample trigger, no optical correction; the output
        // channel given after "%Counter" is not read.
        EXPECT_EQ(ui::combo_value(named<QComboBox>(d, "output")), 0);
        EXPECT_EQ(named<QLineEdit>(d, "standard1_concentration")->text(), "4.350");
        EXPECT_EQ(named<QComboBox>(d, "monitor", 1)->currentText(), "3");
        EXPECT_EQ(named<QComboBox>(d, "monitor", 0)->currentText(), "None");
        EXPECT_TRUE(named<QLineEdit>(d, "standard1_state")->isEnabled());
        EXPECT_FALSE(named<QLineEdit>(d, "standard2_state")->isEnabled());
        EXPECT_TRUE(named<QLineEdit>(d, "standard1_concentration")->isEnabled());
        EXPECT_FALSE(named<QLineEdit>(d, "standard2_concentration")->isEnabled());
        EXPECT_FALSE(named<QLineEdit>(d, "dilution")->isEnabled());
        EXPECT_FALSE(named<QLineEdit>(d, "oc_sample_state")->isEnabled());
        EXPECT_EQ(named<QLineEdit>(d, "dilution")->text(), "1:1.500");

        // Standard 2 with the Sample trigger: standard 1's state and concentration are off.
        QTest::keyClick(named<QComboBox>(d, "adjustment"), Qt::Key_Down);
        EXPECT_EQ(ui::combo_value(named<QComboBox>(d, "adjustment")), 1);
        EXPECT_FALSE(named<QLineEdit>(d, "standard1_state")->isEnabled());
        EXPECT_FALSE(named<QLineEdit>(d, "standard1_concentration")->isEnabled());
        EXPECT_TRUE(named<QLineEdit>(d, "standard2_state")->isEnabled());
        EXPECT_TRUE(named<QLineEdit>(d, "standard2_concentration")->isEnabled());
        // ... unless the trigger is Standard 1.
        QTest::keyClick(named<QComboBox>(d, "trigger"), Qt::Key_Home);
        EXPECT_EQ(ui::combo_value(named<QComboBox>(d, "trigger")), 0);
        EXPECT_TRUE(named<QLineEdit>(d, "standard1_state")->isEnabled());
        EXPECT_FALSE(named<QLineEdit>(d, "standard1_concentration")->isEnabled());

        // Ticking optical correction enables the dilution and the optical-correction states.
        QTest::mouseClick(named<QCheckBox>(d, "optical_correction"), Qt::LeftButton);
        EXPECT_TRUE(named<QLineEdit>(d, "dilution")->isEnabled());
        EXPECT_TRUE(named<QLineEdit>(d, "oc_blank_state")->isEnabled());

        // Iron: title, headings and dilution.
        QTest::keyClick(named<QComboBox>(d, "nutrient_type"), Qt::Key_End);
        EXPECT_EQ(d.windowTitle(), "Process Raw Iron Data");
        EXPECT_EQ(results_of(frame_of(d)).headerData(2, Qt::Horizontal, Qt::DisplayRole).toString(),
                  "Iron (Medium.uM)");
        EXPECT_EQ(named<QLineEdit>(d, "dilution")->text(), "1:1.135");

        // The controls win over the header: a typed concentration is read exactly.
        named<QLineEdit>(d, "standard2_concentration")->clear();
        // The typed 4.35 is read as 4.35 × 1000 = 4350 nanomolar, with no rounding through the
        // shown format.
        QTest::keyClicks(named<QLineEdit>(d, "standard2_concentration"), "4.35");
        const NutrientParams p = d.read_nutrient();
        EXPECT_EQ(p.standard2_nanomolar, 4350u);
        EXPECT_EQ(p.standard_adjustment, 1);
        EXPECT_EQ(p.optical_correction, 1);
        EXPECT_EQ(d.read_nutrient_type(), kChemIron);

        process(frame_of(d));
        QTest::mouseClick(named<QPushButton>(frame_of(d), "save_button"), Qt::LeftButton);
        return 0;
    };
    NutrientDialog::run(nullptr);
    const std::string saved = slurp(out);
    // The saved heading line uses the iron headings chosen in the dialog, not the nitrate ones of
    // the file's header.
    EXPECT_EQ(saved.substr(0, saved.find('\n')),
              "Time (platform),Time (sensor),Iron (Medium.uM),Iron (Short.uM),Iron (Long.uM),Depth (m),S (PSU),T (degC)");
}

TEST_F(ProcessingTest, PhRefusesParametersItCannotProcess) {
    answer(fixture("ph.csv"));
    dialogs.on_dialog = [&](QDialog& dd) {
        auto& d = dynamic_cast<PhDialog&>(dd);
        EXPECT_EQ(named<QLineEdit>(d, "sample_interval")->text(), "1000");
        EXPECT_EQ(named<QLineEdit>(d, "real", 3)->text(), "1.00000")
            << "a header without the R adjustment scale gets 1";
        EXPECT_EQ(named<QLineEdit>(d, "real", 2)->text(), "-0.02000")
            << "a key after the header counts for pH";

        // A blank end of 1 s lies before the 2 s blank start. Process refuses with a message and
        // never starts a run.
        named<QLineEdit>(d, "blank_end")->clear();
        QTest::keyClicks(named<QLineEdit>(d, "blank_end"), "1");
        QTest::mouseClick(named<QPushButton>(frame_of(d), "process_button"), Qt::LeftButton);
        EXPECT_FALSE(frame_of(d).busy());
        named<QLineEdit>(d, "blank_end")->clear();
        QTest::keyClicks(named<QLineEdit>(d, "blank_end"), "4");
        named<QLineEdit>(d, "sample_interval")->clear();
        // A sample interval of 0 is refused the same way: no run, no rows, Save still off.
        QTest::keyClicks(named<QLineEdit>(d, "sample_interval"), "0");
        QTest::mouseClick(named<QPushButton>(frame_of(d), "process_button"), Qt::LeftButton);
        EXPECT_FALSE(frame_of(d).busy());
        EXPECT_EQ(results_of(frame_of(d)).rowCount(), 0);
        EXPECT_FALSE(named<QPushButton>(frame_of(d), "save_button")->isEnabled());

        named<QLineEdit>(d, "sample_interval")->clear();
        QTest::keyClicks(named<QLineEdit>(d, "sample_interval"), "1000");
        // With the interval restored to 1000, the run gives the fixture's single row.
        process(frame_of(d));
        EXPECT_EQ(results_of(frame_of(d)).rowCount(), 1);
        return 0;
    };
    run_ph(nullptr);
    // The two refusals arrive in order, each captioned with the dialog's title.
    EXPECT_EQ(messages(),
              (std::vector<std::string>{
                  "Process Raw pH Data: The blank end offset (1 s) must not be before the blank start offset (2 s).",
                  "Process Raw pH Data: The sample interval must not be 0 ms."}));
}

// The rows of a run, each as its cells joined by ','.
std::vector<std::string> shown_rows(const ProcessingFrame& f) {
    std::vector<std::string> rows;
    for (int r = 0; r < results_of(f).rowCount(); ++r)
        rows.push_back(results_of(f).row_cells(r).join(',').toStdString());
    return rows;
}

// A real field is a number as a whole or it is refused: no value is read from part of a text.
TEST_F(ProcessingTest, PhRefusesARealFieldThatIsNotANumber) {
    // Each entry is refused for a different reason: no digits, trailing text, two commas, two
    // points, nothing, a non-finite word, or a value out of range.
    const char* bad[] = {"abc", "1.5x", "1,5,2", "1.2.3", "", "nan", "inf", "1e999"};
    answer(fixture("ph.csv"));
    dialogs.on_dialog = [&](QDialog& dd) {
        auto& d = dynamic_cast<PhDialog&>(dd);
        QLineEdit* absorbance_min = named<QLineEdit>(d, "real", 0);
        EXPECT_FALSE(absorbance_min->property("red").toBool());
        for (const char* text : bad) {
            SCOPED_TRACE(text);
            dialogs.messages.clear();
            retype(absorbance_min, QString::fromLatin1(text));
            // The field turns red as soon as its text is bad, before Process is clicked.
            EXPECT_TRUE(absorbance_min->property("red").toBool()) << "red as it is typed";
            QTest::mouseClick(named<QPushButton>(frame_of(d), "process_button"), Qt::LeftButton);
            EXPECT_FALSE(frame_of(d).busy());
            EXPECT_EQ(results_of(frame_of(d)).rowCount(), 0);
            // An empty field gets its own wording; any other bad text is quoted as typed.
            const std::string said = *text ? "Absorbance Min (434nm) is not a number: \"" + std::string(text) + "\""
                                           : "Absorbance Min (434nm) is empty";
            EXPECT_EQ(messages(), std::vector<std::string>{"Process Raw pH Data: " + said});
        }
        // Surrounding spaces and a decimal comma are accepted, and the red mark goes.
        retype(absorbance_min, " 0,15 ");
        EXPECT_FALSE(absorbance_min->property("red").toBool());
        dialogs.messages.clear();
        process(frame_of(d));
        EXPECT_EQ(results_of(frame_of(d)).rowCount(), 1);
        EXPECT_TRUE(dialogs.messages.empty());
        return 0;
    };
    run_ph(nullptr);
}

// "1,5" is 1.5, not 1 (as "%f" read it), for a pH real and for a nutrient standard in uM.
TEST_F(ProcessingTest, ADecimalCommaIsADecimalPoint) {
    answer(fixture("ph.csv"));
    dialogs.on_dialog = [&](QDialog& dd) {
        auto& d = dynamic_cast<PhDialog&>(dd);
        auto run_with = [&](const char* dph_dt) {
            retype(named<QLineEdit>(d, "real", 2), QString::fromLatin1(dph_dt));
            process(frame_of(d));
            return shown_rows(frame_of(d));
        };
        const auto point = run_with("1.5");
        EXPECT_EQ(point.size(), 1u);
        EXPECT_EQ(run_with("1,5"), point);
        // Unless dpH/dT changes the output, the equal rows for "1.5" and "1,5" would prove
        // nothing.
        EXPECT_NE(run_with("1"), point) << "dpH/dT must matter in this file";
        return 0;
    };
    run_ph(nullptr);

    answer(fixture("nutrient_nitrate.csv"));
    dialogs.on_dialog = [&](QDialog& dd) {
        auto& d = dynamic_cast<NutrientDialog&>(dd);
        auto run_with = [&](const char* standard1) {
            retype(named<QLineEdit>(d, "standard1_concentration"), QString::fromLatin1(standard1));
            process(frame_of(d));
            return shown_rows(frame_of(d));
        };
        const auto point = run_with("20.5");
        // 20.5 µM is read as 20500 nanomolar, and "20,5" must give the same 20500.
        EXPECT_EQ(d.read_nutrient().standard1_nanomolar, 20500u);
        EXPECT_EQ(run_with("20,5"), point);
        EXPECT_EQ(d.read_nutrient().standard1_nanomolar, 20500u);
        EXPECT_NE(run_with("20"), point);
        return 0;
    };
    NutrientDialog::run(nullptr);
    EXPECT_TRUE(dialogs.messages.empty());
}

// TA and DIC check their reals too; a disabled edit (the CRM value of a sample inlet) is not used
// and not checked.
TEST_F(ProcessingTest, TaAndDicCheckTheRealsTheyUse) {
    answer(fixture("ta.csv"));
    dialogs.on_dialog = [&](QDialog& dd) {
        auto& d = dynamic_cast<TaDialog&>(dd);
        // A decimal comma with trailing text is still refused.
        retype(named<QLineEdit>(d, "real", 3), "0,0069x");
        QTest::mouseClick(named<QPushButton>(frame_of(d), "process_button"), Qt::LeftButton);
        EXPECT_FALSE(frame_of(d).busy());
        EXPECT_EQ(results_of(frame_of(d)).rowCount(), 0);
        return 0;
    };
    TaDialog::run(nullptr);
    answer(fixture("dic.csv"));
    dialogs.on_dialog = [&](QDialog& dd) {
        auto& d = dynamic_cast<DicDialog&>(dd);
        EXPECT_FALSE(inlet<QLineEdit>(d, 0, "crm_value")->isEnabled());
        // setText on a disabled edit leaves invalid text that processing must skip, because this
        // inlet is a sample inlet.
        inlet<QLineEdit>(d, 0, "crm_value")->setText("abc");
        // A CRM value with two points is refused. The message counts inlets from 1, so index 1
        // appears as "Inlet 2".
        retype(inlet<QLineEdit>(d, 1, "crm_value"), "2015.5.0");
        QTest::mouseClick(named<QPushButton>(frame_of(d), "process_button"), Qt::LeftButton);
        EXPECT_FALSE(frame_of(d).busy());
        EXPECT_EQ(results_of(frame_of(d)).rowCount(), 0);
        // With a decimal comma, the same value is accepted and the DIC fixture gives its three
        // rows.
        retype(inlet<QLineEdit>(d, 1, "crm_value"), "2015,5");
        process(frame_of(d));
        EXPECT_EQ(results_of(frame_of(d)).rowCount(), 3);
        return 0;
    };
    run_dic(nullptr);
    EXPECT_EQ(messages(), (std::vector<std::string>{
                              "Process Raw TA Data: e1 is not a number: \"0,0069x\"",
                              "Process Raw DIC Data: Inlet 2 CRM Value (\xB5mol/kg) is not a number: \"2015.5.0\""}));
}

TEST_F(ProcessingTest, TaMonitoringListsStayDisabled) {
    answer(fixture("ta.csv"));
    dialogs.on_dialog = [&](QDialog& dd) {
        auto& d = dynamic_cast<TaDialog&>(dd);
        // The two monitoring lists are disabled when the dialog opens and stay disabled after a
        // run, while the sensor version list stays usable.
        for (QComboBox* c : {named<QComboBox>(d, "monitoring_led1"), named<QComboBox>(d, "monitoring_led2")})
            EXPECT_FALSE(c->isEnabled());
        EXPECT_EQ(named<QLineEdit>(d, "real", 0)->text(), "0.0125");
        EXPECT_EQ(named<QComboBox>(d, "trigger")->currentText(), "Sample (LED2)");
        process(frame_of(d));
        for (QComboBox* c : {named<QComboBox>(d, "monitoring_led1"), named<QComboBox>(d, "monitoring_led2")})
            EXPECT_FALSE(c->isEnabled());
        EXPECT_TRUE(named<QComboBox>(d, "sensor_version")->isEnabled());
        return 0;
    };
    TaDialog::run(nullptr);
}

TEST_F(ProcessingTest, DicInletEnablingFollowsEachInletType) {
    answer(fixture("dic.csv"));
    dialogs.on_dialog = [&](QDialog& dd) {
        auto& d = dynamic_cast<DicDialog&>(dd);
        auto enabled = [&](int i) {
            return std::array<bool, 3>{inlet<QLineEdit>(d, i, "intake_state")->isEnabled(),
                                       inlet<QLineEdit>(d, i, "measurement_state")->isEnabled(),
                                       inlet<QLineEdit>(d, i, "crm_value")->isEnabled()};
        };
        // The fixture's inlets are a sample inlet, a CRM inlet and an unused one, and each type
        // enables a different set of fields.
        EXPECT_EQ(enabled(0), (std::array<bool, 3>{true, true, false})) << "Sample";
        EXPECT_EQ(enabled(1), (std::array<bool, 3>{false, true, true})) << "CRM";
        EXPECT_EQ(enabled(2), (std::array<bool, 3>{false, false, false})) << "Unused";
        EXPECT_EQ(inlet<QLineEdit>(d, 1, "crm_value")->text(), "2015.50");

        // Key_End on inlet 2's type selects the last type, giving the CRM pattern. Key_Up then
        // gives the sample pattern.
        QTest::keyClick(inlet<QComboBox>(d, 2, "type"), Qt::Key_End);
        EXPECT_EQ(enabled(2), (std::array<bool, 3>{false, true, true}));
        QTest::keyClick(inlet<QComboBox>(d, 2, "type"), Qt::Key_Up);
        EXPECT_EQ(enabled(2), (std::array<bool, 3>{true, true, false}));

        // An untouched CRM edit keeps the header's value; a typed one wins.
        EXPECT_EQ(d.read_dic().inlets[1].crm_value, 2015.5f);
        inlet<QLineEdit>(d, 1, "crm_value")->clear();
        QTest::keyClicks(inlet<QLineEdit>(d, 1, "crm_value"), "2000.125");
        EXPECT_EQ(d.read_dic().inlets[1].crm_value, 2000.125f);
        return 0;
    };
    run_dic(nullptr);
}

// A header value that its edit shows rounded is processed as the header gives it, so that an
// untouched dialog saves what the command line writes.
TEST_F(ProcessingTest, RoundedEditsKeepTheHeaderValueUntilEdited) {
    std::string text = slurp(fixture("ta.csv"));
    const std::string key = "%RIVULET.CHEMISTRY.CT=0.0125";
    // Swaps in a CT value with more digits than the edit shows.
    text.replace(text.find(key), key.size(), "%RIVULET.CHEMISTRY.CT=0.012345678");
    answer(write("ta_fine.csv", text));
    dialogs.on_dialog = [&](QDialog& dd) {
        auto& d = dynamic_cast<TaDialog&>(dd);
        // The edit shows 0.0123457, but the value read for processing is still the header's
        // 0.012345678.
        EXPECT_EQ(named<QLineEdit>(d, "real", 0)->text(), "0.0123457");
        EXPECT_EQ(d.read_ta().ct, 0.012345678f);
        named<QLineEdit>(d, "real", 0)->clear();
        QTest::keyClicks(named<QLineEdit>(d, "real", 0), "0.0123");
        // Once the user types, the typed 0.0123 replaces the header value.
        EXPECT_EQ(d.read_ta().ct, 0.0123f);
        return 0;
    };
    TaDialog::run(nullptr);
}

// A file that opens but cannot be read: the run ends with the chemistry's read-error caption and
// Save stays off.
TEST_F(ProcessingTest, ReadErrorIsShownWithTheChemistrysCaption) {
    const std::string unreadable = dir.string();  // a folder opens, and every read of it fails
    // The dialogs are built directly on the unreadable source, skipping the open request, so the
    // read error appears only when Process runs.
    NutrientDialog n(std::make_shared<FileSource>(unreadable), unreadable);
    // Filling in header defaults enables Process for the nutrient dialog, which the process helper
    // requires.
    n.fill_nutrient(nutrient_header_defaults(), kChemNitrate);
    process(frame_of(n));
    DicDialog d(std::make_shared<FileSource>(unreadable), unreadable, kept_thermistors);
    process(frame_of(d));
    EXPECT_FALSE(named<QPushButton>(frame_of(n), "save_button")->isEnabled());
    EXPECT_FALSE(named<QPushButton>(frame_of(d), "save_button")->isEnabled());
    // Each message uses its chemistry's read-error caption, in the order the runs happened.
    EXPECT_EQ(messages(), (std::vector<std::string>{"Process Raw Nutrient Output: I/O error reading input file",
                                                    "Process Raw DIC Output: I/O error reading input file"}));

    // At opening, the same message and no dialog.
    dialogs.messages.clear();
    answer(unreadable);
    run_ph(nullptr);
    // At opening, the read error is shown and no dialog runs.
    EXPECT_EQ(messages(), std::vector<std::string>{"Process Raw Nutrient Output: I/O error reading input file"});
    EXPECT_TRUE(dialogs.dialogs_run.empty());
}

TEST_F(ProcessingTest, SaveFailureAndAnEmptyListSavedWithoutMessage) {
    answer(fixture("ph.csv"));
    // Queued in order: the raw file, a save path in a folder that does not exist, and a path that
    // can be written.
    answer((dir / "no" / "such" / "folder.csv").string());
    const std::string empty = temp("empty.csv");
    answer(empty);
    dialogs.on_dialog = [&](QDialog& dd) {
        auto& d = dynamic_cast<PhDialog&>(dd);
        // A sample measurement state that no record has: no rows.
        named<QLineEdit>(d, "sample_state")->clear();
        QTest::keyClicks(named<QLineEdit>(d, "sample_state"), "99");
        process(frame_of(d));
        EXPECT_EQ(results_of(frame_of(d)).rowCount(), 0);
        // Save stays enabled after a run that read the file but kept no row.
        EXPECT_TRUE(named<QPushButton>(frame_of(d), "save_button")->isEnabled());
        QTest::mouseClick(named<QPushButton>(frame_of(d), "save_button"), Qt::LeftButton);
        // The first click fails to open its folder and shows a message. The second writes the
        // empty list with no message.
        QTest::mouseClick(named<QPushButton>(frame_of(d), "save_button"), Qt::LeftButton);
        return 0;
    };
    run_ph(nullptr);
    EXPECT_EQ(messages(), std::vector<std::string>{"Save Processed Output: Unable to open " +
                                                   (dir / "no" / "such" / "folder.csv").string() + " for write"});
    // An empty list is saved as the heading line alone.
    EXPECT_EQ(slurp(empty), "Time (platform),pH,r,r (adjusted),T (thermistor),S (PSU),T (degC),DO (ml/l)\n");
}

// Save proposes a name beside the raw file and never writes over the raw file itself, however
// its path is spelt: saving over it destroyed the recording.
TEST_F(ProcessingTest, SaveProposesANameBesideTheRawFileAndRefusesTheRawFile) {
    const std::string original = slurp(fixture("ph.csv"));
    const std::string raw = write("ph run.csv", original);
    fs::create_directory(dir / "sub");
    fs::create_symlink(raw, dir / "link.csv");
    // One file spelt three ways: its own path, a path through "sub/..", and a symbolic link to it.
    const std::string spellings[] = {raw, (dir / "sub" / ".." / "ph run.csv").string(), (dir / "link.csv").string()};
    answer(raw);
    for (const auto& s : spellings) answer(s);
    answer(temp("ph run-processed.csv"));
    dialogs.on_dialog = [&](QDialog& dd) {
        auto& d = dynamic_cast<PhDialog&>(dd);
        process(frame_of(d));
        // The loop clicks Save one more time than there are spellings: three refusals, then a save
        // under a new name.
        for (std::size_t i = 0; i <= std::size(spellings); ++i)
            QTest::mouseClick(named<QPushButton>(frame_of(d), "save_button"), Qt::LeftButton);
        return 0;
    };
    run_ph(nullptr);
    std::vector<std::string> refused;
    for (const auto& s : spellings)
        refused.push_back("Save Processed Output: " + s +
                          " is the raw file being processed. Choose another name for the processed output.");
    refused.push_back("Save Processed Output: Processed Output saved to " + temp("ph run-processed.csv"));
    EXPECT_EQ(messages(), refused);
    EXPECT_EQ(slurp(raw), original);
    EXPECT_EQ(slurp(temp("ph run-processed.csv")), slurp(fixture("ph.expected.csv")));
    // The request count is one open request, one refused save per spelling, and the final save.
    ASSERT_EQ(dialogs.file_requests.size(), 1 + std::size(spellings) + 1);
    // The proposed name adds "-processed" to the raw file's stem in the same folder: "ph run.csv"
    // becomes "ph run-processed.csv".
    EXPECT_EQ(dialogs.file_requests.back().initial_path, QString::fromStdString(temp("ph run-processed.csv")));
}

TEST_F(ProcessingTest, BatchSaveProposesBesideTheFirstFileAndRefusesEveryRawFile) {
    const std::string a = write("a.csv", slurp(fixture("nutrient_nitrate.csv")));
    const std::string b = write("b.v1.csv", slurp(fixture("nutrient_iron_legacy.csv")));
    const std::string b_before = slurp(b);
    // The batch's open request takes both paths in one answer. The save answer is the second raw
    // file itself, which must be refused.
    dialogs.file_answers.push_back({QString::fromStdString(a), QString::fromStdString(b)});
    answer(b);
    std::string label_text, label_tip;
    dialogs.on_dialog = [&](QDialog& d) {
        ProcessingFrame* f = &frame_of(d);
        // Batch processing starts as soon as the files are chosen, so the hook only waits for the
        // run to end.
        EXPECT_TRUE(eventually_with_events([&] { return !f->busy(); }, 60s));
        d.resize(1400, 600);
        d.show();
        QCoreApplication::processEvents();
        if (auto* label = d.findChild<QLabel*>("raw_file_label")) {
            label_text = label->text().toStdString();
            label_tip = label->toolTip().toStdString();
        }
        d.hide();
        QTest::mouseClick(named<QPushButton>(*f, "save_button"), Qt::LeftButton);
        return 0;
    };
    BatchNutrientDialog::run(nullptr);
    // The label names the last file read with its place in the batch, and the tooltip holds the
    // bare path.
    EXPECT_EQ(label_text, "File 2 of 2: " + b) << "the last file read";
    EXPECT_EQ(label_tip, b);
    EXPECT_EQ(messages(), std::vector<std::string>{"Save Processed Output: " + b +
                                                   " is the raw file being processed. Choose another name for the "
                                                   "processed output."});
    EXPECT_EQ(slurp(b), b_before);
    // The proposed name derives from the first file chosen: "a.csv" becomes "a-processed.csv".
    EXPECT_EQ(dialogs.file_requests.back().initial_path, QString::fromStdString(temp("a-processed.csv")));
}

TEST_F(ProcessingTest, BatchWithAPhFileInTheMiddle) {
    const std::string a = fixture("nutrient_nitrate.csv"), b = fixture("ph.csv"), c = fixture("nutrient_iron_legacy.csv");
    dialogs.file_answers.push_back({QString::fromStdString(a), QString::fromStdString(b), QString::fromStdString(c)});
    const std::string out = temp("batch.csv");
    answer(out);
    QStringList log;
    dialogs.on_dialog = [&](QDialog& d) {
        ProcessingFrame* f = &frame_of(d);
        // The batch frame has no Process button.
        EXPECT_EQ(f->findChild<QPushButton*>("process_button"), nullptr)
            << "processing starts with the choice of files";
        EXPECT_TRUE(eventually_with_events([&] { return !f->busy(); }, 60s));
        EXPECT_EQ(d.windowTitle(), "Dialog");
        EXPECT_EQ(results_of(*f).columnCount(), 9);
        // Four rows come from the two nutrient files. The pH file in the middle is logged and
        // skipped.
        EXPECT_EQ(results_of(*f).rowCount(), 4);
        EXPECT_EQ(results_of(*f).cell(0, 8), "NO3-Alpha");
        EXPECT_EQ(results_of(*f).cell(3, 8), "");
        for (int r = 0; r < log_of(*f).rowCount(); ++r) log << log_of(*f).cell(r, 0);
        QTest::mouseClick(named<QPushButton>(*f, "save_button"), Qt::LeftButton);
        return 0;
    };
    BatchNutrientDialog::run(nullptr);
    EXPECT_TRUE(log.contains(QString::fromStdString("Reading file " + b)));
    EXPECT_TRUE(log.contains("Wrong chemistry type (4): not a nutrient sensor"));
    EXPECT_EQ(log.front(), QString::fromStdString("Reading file " + a));

    // The same bytes as the core's batch run (the command line's) of the same files.
    ResultList list(batch_nutrient_columns());
    ProcessingLog quiet;
    run_nutrient_batch({a, b, c}, list, quiet);
    std::ostringstream expected;
    write_processed_output(expected, list, kBatchNutrientSaveColumns);
    EXPECT_EQ(slurp(out), expected.str());
    EXPECT_EQ(dialogs.file_requests.front().title, "Raw Output File");
}

// A nutrient file with short cycles: many rows (more than the list keeps) and many log lines.
std::string big_nutrient_file(const std::string& path, int cycles) {
    std::string header = slurp(fixture("nutrient_nitrate.csv"));
    // Keeps the header up to, but not including, the "%Counter" line. Records are appended
    // straight after it.
    header.resize(header.find("%Counter"));
    std::ofstream out(path, std::ios::binary);
    out << header;
    char line[256];
    unsigned n = 0;
    for (int k = 0; k < cycles; ++k) {
        // Cycles through 50 channel-0 values for the state-4 records, from 1.700 to 1.749, before
        // repeating.
        const double v = 1.70 + 0.001 * (k % 50);
        const struct {
            int state, count;
            double ch0;
        } steps[] = {{1, 1, 0.3}, {2, 2, 2.0}, {3, 2, 1.6}, {4, 3, v}, {0, 1, 0.1}};
        for (const auto& s : steps)
            for (int i = 0; i < s.count; ++i) {
                ++n;
                // The counter n runs across all cycles and is written three times per line: as the
                // first field and, offset by 1700000000, twice more.
                const int len = std::snprintf(line, sizeof line,
                                              "%u,%d,%.6f,1.500000,1.900000,2.950000,0.000000,0.000000,0.000000,0."
                                              "000000,0.000,0.000,0,0,%u,35.125,12.500,5.500,100.25,%u\n",
                                              n, s.state, s.ch0, 1700000000 + n, 1700000000 + n);
                out.write(line, len);
            }
    }
    return path;
}

TEST_F(ProcessingTest, LargeFileRunsOffTheEventLoopAndGivesTheSynchronousResult) {
    const std::string big = big_nutrient_file(temp("big.csv"), 20000);
    answer(big);
    const std::string out = temp("big.out.csv");
    answer(out);
    int progressed_while_busy = 0, ticks_while_busy = 0;
    bool locked = false;
    dialogs.on_dialog = [&](QDialog& dd) {
        auto& d = dynamic_cast<NutrientDialog&>(dd);
        ProcessingFrame& f = frame_of(d);
        // Progress signals received while the frame is busy are counted. A positive count shows
        // rows and log lines arrive during the run.
        QObject::connect(&f, &ProcessingFrame::progressed, [&] { progressed_while_busy += f.busy(); });
        QTimer ticker;
        // A zero-interval timer fires only when the event loop turns, so busy ticks prove the run
        // leaves the loop free.
        QObject::connect(&ticker, &QTimer::timeout, [&] { ticks_while_busy += f.busy(); });
        ticker.start(0);
        QTest::mouseClick(named<QPushButton>(f, "process_button"), Qt::LeftButton);
        // Back from the click at once, with the buttons and parameters locked.
        locked = f.busy() && !named<QPushButton>(f, "process_button")->isEnabled() &&
                 !named<QPushButton>(f, "save_button")->isEnabled() &&
                 !named<QPushButton>(f, "close_button")->isEnabled() &&
                 named<QPushButton>(f, "cancel_button")->isEnabled() &&
                 !d.findChild<QGroupBox*>()->isEnabled();
        EXPECT_TRUE(eventually_with_events([&] { return !f.busy(); }, 120s));
        ticker.stop();
        EXPECT_TRUE(d.findChild<QGroupBox*>()->isEnabled());
        // 20000 rows were added, but the list keeps only kMaxRows, and the log keeps only kLogCap
        // lines.
        EXPECT_EQ(results_of(f).rowCount(), static_cast<int>(ResultList::kMaxRows));
        EXPECT_EQ(log_of(f).rowCount(), static_cast<int>(ProcessingFrame::kLogCap));
        // The list shows what the run kept, and Save writes it.
        for (int r : {0, 2500, 5000})
            EXPECT_EQ(results_of(f).row_cells(r).join(',').toStdString(), [&] {
                std::string s;
                for (const auto& cell : f.list().rows()[static_cast<std::size_t>(r)]) s += cell + ",";
                return s.substr(0, s.size() - 1);
            }());
        QTest::mouseClick(named<QPushButton>(f, "save_button"), Qt::LeftButton);
        return 0;
    };
    NutrientDialog::run(nullptr);
    EXPECT_TRUE(locked);
    EXPECT_GT(progressed_while_busy, 0) << "rows and log lines arrive while the run goes on";
    EXPECT_GT(ticks_while_busy, 0) << "the event loop turns while the run goes on";

    // The same file processed synchronously by the core.
    FileSource file(big);
    LineReader lines(file);
    const NutrientHeader h = read_nutrient_header(lines);
    // The header read consumes lines, so the reader is rewound before the records are read.
    ASSERT_TRUE(lines.rewind());
    ResultList list(nutrient_columns());
    std::string title;
    std::array<std::string, 3> headings;
    ASSERT_TRUE(nutrient_labels(h.info.chemistry_type, title, headings));
    // The three chemistry headings go to columns 2, 3 and 4.
    for (std::size_t i = 0; i < 3; ++i) list.set_heading(2 + i, headings[i]);
    ProcessingLog quiet;
    ASSERT_TRUE(read_nutrient_records(lines, h.info.chemistry_type, h.params, list, quiet));
    // One row per cycle: added() counts all 20000 even though fewer are kept.
    EXPECT_EQ(list.added(), 20000u);
    std::ostringstream expected;
    write_processed_output(expected, list, kNutrientSaveColumns);
    EXPECT_EQ(slurp(out), expected.str());
}

TEST_F(ProcessingTest, CancelStopsTheRunAndClosingStopsItToo) {
    const std::string big = big_nutrient_file(temp("big.csv"), 20000);
    answer(big);
    // Two answers for two runs of the same big file.
    answer(big);
    int round = 0;
    dialogs.on_dialog = [&](QDialog& dd) {
        auto& d = dynamic_cast<NutrientDialog&>(dd);
        ProcessingFrame& f = frame_of(d);
        QTest::mouseClick(named<QPushButton>(f, "process_button"), Qt::LeftButton);
        // The second round returns right after starting, so the dialog closes while its run is
        // still going.
        if (round++ == 1) return 0;  // closed while it runs
        QTest::mouseClick(named<QPushButton>(f, "cancel_button"), Qt::LeftButton);
        EXPECT_TRUE(eventually_with_events([&] { return !f.busy(); }, 60s));
        // After Cancel, the last log line says so, Save stays off and Process is usable again.
        EXPECT_EQ(log_of(f).cell(log_of(f).rowCount() - 1, 0), "Processing cancelled");
        EXPECT_FALSE(named<QPushButton>(f, "save_button")->isEnabled());
        EXPECT_TRUE(named<QPushButton>(f, "process_button")->isEnabled());
        // Cancel stopped the run before all 20000 rows were added.
        EXPECT_LT(f.list().added(), 20000u);
        return 0;
    };
    NutrientDialog::run(nullptr);
    NutrientDialog::run(nullptr);
    // Both runs reached the hook, so the closed-while-running dialog returned normally.
    EXPECT_EQ(round, 2);
    EXPECT_TRUE(dialogs.messages.empty()) << "a cancel is not a read error";
}

// The pH and DIC thermistors are kept for the program's life: a pH file without thermistor keys
// uses those an earlier file gave.
TEST_F(ProcessingTest, ThermistorsAreKeptFromFileToFile) {
    answer(fixture("dic.csv"));
    run_dic(nullptr);
    // The DIC fixture's thermistor calibration stays in the shared kept_thermistors after its
    // dialog closes.
    EXPECT_EQ(kept_thermistors.cal[0].input_channel, 4);
    EXPECT_EQ(kept_thermistors.cal[0].d, 50.0f);
    std::string text = slurp(fixture("ph.csv"));
    std::string kept;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (line.find("THERMISTOR") == std::string::npos) kept += line + "\n";
    answer(write("ph_no_thermistors.csv", kept));
    run_ph(nullptr);
    // A header without the keys leaves the kept calibration in place.
    EXPECT_EQ(kept_thermistors.cal[0].input_channel, 4) << "not cleared by a header without the keys";
}

}  // namespace
