// SPDX-License-Identifier: GPL-3.0-or-later
// "Recording Settings" and the view finder's quick settings: first-run values, the
// keys of the settings group "Last Used Capture" and how stored values come back, the
// reciprocal frame rate and time increment, the folder choosers, and the line edit
// that refuses characters no file name may hold. The settings store lies in a
// temporary home folder.
#include "gui/MainWindow.h"
#include "presenters/CameraPreferencesPresenter.h"
#include "presenters/ViewFinderPresenter.h"
#include "support/AnalysisViewHelpers.h"
#include "support/ScriptedDialogs.h"
#include "support/UserFolders.h"
#include "views/CameraPreferencesView.h"
#include "views/CameraToolsView.h"
#include "views/Console.h"
#include "views/ViewFinderView.h"
#include "widgets/SaveLine.h"

#include <QSettings>
#include <QTest>
#include <QTextBlock>

using namespace analysis_view_test;
using Presenter = CameraPreferencesPresenter;

class CapturePreferencesTest : public QObject, private WindowFixture {
    Q_OBJECT
private:
    TemporaryUserFolders user_folders;

    CameraPreferencesView* preferences() const { return window->view_finder->preferences; }
    CameraToolsView* tools() const { return window->view_finder->camera_tools; }


    // The capture group of the settings store.
    struct Store {
        QSettings settings{QStringLiteral("Nembra"), QStringLiteral("Contact Angle")};
        Store() { settings.beginGroup(Presenter::SETTINGS_GROUP); }
    };

    // Types `text` into a spin box as the user would and leaves it with Return.
    static void typeInto(QDoubleSpinBox* spinbox, const QString& text)
    {
        spinbox->selectAll();
        QTest::keyClicks(spinbox, text);
        QTest::keyClick(spinbox, Qt::Key_Return);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(user_folders.activate());
        // No camera: the start-up choice is cancelled.
        QVERIFY(startWindow());
    }
    void cleanupTestCase() { stopWindow(); }
    void cleanup()
    {
        preferences()->hide();
        window->view_finder->hide();
        TemporaryUserFolders::clearSettings();
    }

    // An empty store: the first-run values, and the window opens on the "Video" tab.
    void firstRun()
    {
        QVERIFY(Store().settings.childKeys().isEmpty());
        window->view_finder->showCamera();
        window->view_finder->openPreferences();
        QVERIFY(preferences()->isVisible());
        QCOMPARE(preferences()->windowTitle(), QStringLiteral("Recording Settings"));
        QCOMPARE(preferences()->preferences_tab->tabText(preferences()->preferences_tab->currentIndex()),
                 QStringLiteral("Video"));
        QCOMPARE(preferences()->framerate_spinbox->value(), 20.0);
        QCOMPARE(preferences()->time_increment_spinbox->value(), 0.05);
        QCOMPARE(preferences()->image_save_directory_edit->text(), user_folders.path());
        QCOMPARE(preferences()->video_save_directory_edit->text(), user_folders.path());
        QCOMPARE(preferences()->image_name_edit->text(), QStringLiteral("Image 1"));
        QCOMPARE(preferences()->video_name_edit->text(), QStringLiteral("Video 1"));
        QCOMPARE(tools()->video_length_spinbox->value(), 10.0);
        QVERIFY(tools()->capture_greyscale->isChecked());
        QVERIFY(!tools()->capture_colour->isChecked());
    }

    // "Apply" stores the six values under their keys and hides the window; a new
    // opening shows them. Closing the view finder stores the quick settings.
    void storedKeys()
    {
        window->view_finder->openPreferences();
        preferences()->framerate_spinbox->setValue(12.5);
        preferences()->time_increment_spinbox->setValue(0.25);
        preferences()->image_save_directory_edit->setText("/data/photos");
        preferences()->image_name_edit->setText("Drop");
        preferences()->video_save_directory_edit->setText("/data/videos");
        preferences()->video_name_edit->setText("Spreading");
        preferences()->apply_button->click();
        QVERIFY(!preferences()->isVisible());

        window->view_finder->showCamera();
        tools()->video_length_spinbox->setValue(42.5);
        tools()->capture_colour->setChecked(true);
        window->view_finder->close();
        QVERIFY(!window->view_finder->isVisible());

        const Store store;
        const QSettings& settings = store.settings;
        QCOMPARE(settings.value(Presenter::FRAME_RATE_KEY).toDouble(), 12.5);
        QCOMPARE(settings.value(Presenter::INCREMENT_KEY).toDouble(), 0.25);
        QCOMPARE(settings.value(Presenter::IMAGE_DIRECTORY_KEY).toString(), QStringLiteral("/data/photos"));
        QCOMPARE(settings.value(Presenter::IMAGE_NAME_KEY).toString(), QStringLiteral("Drop"));
        QCOMPARE(settings.value(Presenter::VIDEO_DIRECTORY_KEY).toString(), QStringLiteral("/data/videos"));
        QCOMPARE(settings.value(Presenter::VIDEO_NAME_KEY).toString(), QStringLiteral("Spreading"));
        QCOMPARE(settings.value(Presenter::VIDEO_LENGTH_KEY).toDouble(), 42.5);
        QCOMPARE(settings.value(Presenter::COLOUR_SPACE_KEY).toString(), QStringLiteral("false"));
        QCOMPARE(QStringList(settings.childKeys()).size(), 8);
        // The names as the store knows them.
        QCOMPARE(Presenter::SETTINGS_GROUP, QStringLiteral("Last Used Capture"));
        QCOMPARE((QStringList{Presenter::FRAME_RATE_KEY, Presenter::INCREMENT_KEY, Presenter::IMAGE_DIRECTORY_KEY,
                              Presenter::IMAGE_NAME_KEY, Presenter::VIDEO_DIRECTORY_KEY, Presenter::VIDEO_NAME_KEY,
                              Presenter::VIDEO_LENGTH_KEY, Presenter::COLOUR_SPACE_KEY}),
                 (QStringList{"frame_rate", "increment", "image_save_directory", "default_image_name",
                              "video_save_directory", "default_video_name", "video_length", "capture_colour_space"}));

        // Back in the widgets at the next opening, whatever they held meanwhile.
        preferences()->image_name_edit->setText("Changed");
        tools()->capture_greyscale->setChecked(true);
        tools()->video_length_spinbox->setValue(1.0);
        window->view_finder->openPreferences();
        window->view_finder->showCamera();
        QCOMPARE(preferences()->image_name_edit->text(), QStringLiteral("Drop"));
        QCOMPARE(preferences()->framerate_spinbox->value(), 12.5);
        QCOMPARE(tools()->video_length_spinbox->value(), 42.5);
        QVERIFY(tools()->capture_colour->isChecked());
    }

    // Values come back through conversion, held to each widget's range; a value that
    // is no number gives the default; the colour space is "Greyscale" only for "true".
    void storedValuesComeBack_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QVariant>("shown");
        QTest::newRow("frame rate as text") << Presenter::FRAME_RATE_KEY << QVariant("12.5") << QVariant(12.5);
        QTest::newRow("frame rate as integer") << Presenter::FRAME_RATE_KEY << QVariant(7) << QVariant(7.0);
        QTest::newRow("frame rate above range") << Presenter::FRAME_RATE_KEY << QVariant(100.0) << QVariant(30.0);
        QTest::newRow("frame rate not a number") << Presenter::FRAME_RATE_KEY << QVariant("fast") << QVariant(20.0);
        QTest::newRow("increment below range") << Presenter::INCREMENT_KEY << QVariant(0.001) << QVariant(0.03);
        QTest::newRow("increment, four decimals") << Presenter::INCREMENT_KEY << QVariant(0.1234) << QVariant(0.123);
        QTest::newRow("video length as text") << Presenter::VIDEO_LENGTH_KEY << QVariant("90") << QVariant(90.0);
        QTest::newRow("video length not a number") << Presenter::VIDEO_LENGTH_KEY << QVariant("") << QVariant(10.0);
        QTest::newRow("greyscale as bool") << Presenter::COLOUR_SPACE_KEY << QVariant(true) << QVariant(true);
        QTest::newRow("greyscale as text") << Presenter::COLOUR_SPACE_KEY << QVariant("true") << QVariant(true);
        QTest::newRow("colour as bool") << Presenter::COLOUR_SPACE_KEY << QVariant(false) << QVariant(false);
        QTest::newRow("other text is colour") << Presenter::COLOUR_SPACE_KEY << QVariant("True") << QVariant(false);
        QTest::newRow("a stored folder that is gone") << Presenter::VIDEO_DIRECTORY_KEY << QVariant("/no/such/folder")
                                                      << QVariant("/no/such/folder");
    }
    void storedValuesComeBack()
    {
        QFETCH(QString, key);
        QFETCH(QVariant, stored);
        QFETCH(QVariant, shown);
        Store().settings.setValue(key, stored);
        window->view_finder->openPreferences();
        window->view_finder->showCamera();
        const QMap<QString, QVariant> widgets{
            {Presenter::FRAME_RATE_KEY, preferences()->framerate_spinbox->value()},
            {Presenter::INCREMENT_KEY, preferences()->time_increment_spinbox->value()},
            {Presenter::VIDEO_LENGTH_KEY, tools()->video_length_spinbox->value()},
            {Presenter::COLOUR_SPACE_KEY, tools()->capture_greyscale->isChecked()},
            {Presenter::VIDEO_DIRECTORY_KEY, preferences()->video_save_directory_edit->text()},
        };
        QCOMPARE(widgets.value(key), shown);
        QCOMPARE(tools()->capture_colour->isChecked(), !tools()->capture_greyscale->isChecked());
    }

    // Edits without "Apply" stay in the widgets (captures read them) until the next
    // opening shows the stored values again.
    void closingWithoutApply()
    {
        window->view_finder->openPreferences();
        preferences()->video_name_edit->setText("Unsaved");
        preferences()->close();
        QVERIFY(!preferences()->isVisible());
        QCOMPARE(preferences()->video_name_edit->text(), QStringLiteral("Unsaved"));
        QVERIFY(!Store().settings.contains(Presenter::VIDEO_NAME_KEY));
        window->view_finder->openPreferences();
        QCOMPARE(preferences()->video_name_edit->text(), QStringLiteral("Video 1"));
    }

    // Finishing an edit of one sets the other to its reciprocal, rounded to a thousandth
    // and held to its range; values set by the program leave the other alone.
    void reciprocal_data()
    {
        QTest::addColumn<bool>("editIncrement");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<double>("other");
        QTest::newRow("increment 0.1") << true << "0.1" << 10.0;
        QTest::newRow("frame rate 7") << false << "7" << 0.143;
        QTest::newRow("increment 0.03: 33.333 held to 30") << true << "0.03" << 30.0;
        QTest::newRow("frame rate 0.01") << false << "0.01" << 100.0;
        QTest::newRow("increment 120") << true << "120" << 0.01;
    }
    void reciprocal()
    {
        QFETCH(bool, editIncrement);
        QFETCH(QString, typed);
        QFETCH(double, other);
        window->view_finder->openPreferences();
        preferences()->preferences_tab->setCurrentWidget(preferences()->video_tab);
        QDoubleSpinBox* edited = editIncrement ? preferences()->time_increment_spinbox : preferences()->framerate_spinbox;
        QDoubleSpinBox* coupled = editIncrement ? preferences()->framerate_spinbox : preferences()->time_increment_spinbox;
        typeInto(edited, typed);
        QCOMPARE(edited->value(), typed.toDouble());
        QCOMPARE(coupled->value(), other);

        const double before = coupled->value();
        edited->setValue(edited->value() == 1.0 ? 2.0 : 1.0);
        QCOMPARE(coupled->value(), before);
    }

    // A recording keeps the time the user typed, not the rounded reciprocal the other
    // field shows: slots that far apart, a file of exactly that rate; after "Apply" and a
    // new opening still. A value set by the program into the increment is taken as it
    // stands.
    void typedTimeIsKept_data()
    {
        QTest::addColumn<bool>("editIncrement");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<double>("interval");
        QTest::addColumn<double>("fileRate");
        QTest::newRow("increment 120 s (rate field 0.010)") << true << "120" << 120.0 << 1.0 / 120.0;
        QTest::newRow("increment 0.03 s (rate field 30.000)") << true << "0.03" << 0.03 << 1.0 / 0.03;
        QTest::newRow("frame rate 7 (increment field 0.143)") << false << "7" << 1.0 / 7.0 << 7.0;
        QTest::newRow("increment 0.05 s") << true << "0.05" << 0.05 << 20.0;
    }
    void typedTimeIsKept()
    {
        QFETCH(bool, editIncrement);
        QFETCH(QString, typed);
        QFETCH(double, interval);
        QFETCH(double, fileRate);
        window->view_finder->openPreferences();
        preferences()->preferences_tab->setCurrentWidget(preferences()->video_tab);
        typeInto(editIncrement ? preferences()->time_increment_spinbox : preferences()->framerate_spinbox, typed);
        QCOMPARE(preferences()->presenter->recordingInterval(), interval);
        QCOMPARE(preferences()->presenter->fileFrameRate(), fileRate);
        preferences()->apply_button->click();
        window->view_finder->openPreferences();
        QCOMPARE(preferences()->presenter->recordingInterval(), interval);
        QCOMPARE(preferences()->presenter->fileFrameRate(), fileRate);

        preferences()->time_increment_spinbox->setValue(0.25);
        QCOMPARE(preferences()->presenter->recordingInterval(), 0.25);
    }

    // The folder chooser starts at the field's folder (the home folder when that does
    // not exist); a choice goes into the field, a cancel keeps it.
    void chooseDirectory_data()
    {
        QTest::addColumn<bool>("video");
        QTest::addColumn<QString>("current");
        QTest::addColumn<bool>("cancel");
        QTest::newRow("photo folder chosen") << false << "<tmp>" << false;
        QTest::newRow("video folder chosen from a missing one") << true << "/no/such/folder" << false;
        QTest::newRow("cancelled") << true << "<tmp>" << true;
    }
    void chooseDirectory()
    {
        QFETCH(bool, video);
        QFETCH(QString, current);
        QFETCH(bool, cancel);
        QTemporaryDir chosen;
        QVERIFY(chosen.isValid());
        current.replace("<tmp>", folder.path());
        window->view_finder->openPreferences();
        SaveLine* field = video ? preferences()->video_save_directory_edit : preferences()->image_save_directory_edit;
        field->setText(current);
        dialogs->answerPath(cancel ? QString() : chosen.path());
        const qsizetype lines = consoleTexts(*window).size();
        (video ? preferences()->video_save_dir_browser : preferences()->image_save_dir_browser)->click();

        const ScriptedDialogs::Shown& shown = dialogs->shown().last();
        QCOMPARE(shown.kind, ScriptedDialogs::Kind::ExistingDirectory);
        QCOMPARE(shown.title, QStringLiteral("Select Directory"));
        QCOMPARE(shown.parent, static_cast<QWidget*>(window.get()));
        QCOMPARE(shown.directory, QFileInfo::exists(current) ? current : user_folders.path());
        const QString result = cancel ? QStringLiteral("Selection cancelled")
                                      : QStringLiteral("Save directory set to: ") + chosen.path();
        QCOMPARE(consoleTexts(*window).mid(lines), (QStringList{"Select save directory", result}));
        QCOMPARE(field->text(), cancel ? current : chosen.path());
    }

    // Typed text can hold none of \ / : * ? " < > |; text set by the program can.
    void saveLine()
    {
        SaveLine line;
        QCOMPARE(line.toolTip(), QStringLiteral("Cannot contain any of the following:\n\\ / : * ? \" < > |"));
        QTest::keyClicks(&line, QStringLiteral("a\\b/c:d*e?f\"g<h>i|j k.l"));
        QCOMPARE(line.text(), QStringLiteral("abcdefghij k.l"));
        line.setText(QStringLiteral("/home/user/My Videos"));
        QCOMPARE(line.text(), QStringLiteral("/home/user/My Videos"));
        QCOMPARE(SaveLine(nullptr, QStringLiteral("start")).text(), QStringLiteral("start"));
    }
};

QTEST_MAIN(CapturePreferencesTest)
#include "capture_preferences_test.moc"
