// SPDX-License-Identifier: GPL-3.0-or-later
// The "Image Processing Thresholds" window: its sliders and buttons, and the frame
// updates that slider moves, "Refresh" and "Binary Thresholding" cause.
#include "ContactAngleAnalyser.h"
#include "gui/MainWindow.h"
#include "presenters/VideoViewPresenter.h"
#include "support/ScriptedDialogs.h"
#include "support/UserFolders.h"
#include "util/Resources.h"
#include "views/CannySliderView.h"
#include "views/VideoView.h"
#include "widgets/SignalImageItem.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QStandardPaths>
#include <QTest>

#include <array>
#include <memory>
#include <utility>

using Values = std::array<int, 3>; // edge threshold 1, edge threshold 2, binary threshold
// Lets the test data tables hold Values in a QVariant column. The alias is needed here: the comma
// in std::array<int, 3> would split the macro's argument in two.
Q_DECLARE_METATYPE(Values)

class CannyDialogTest : public QObject {
    Q_OBJECT
private:
    // Members are destroyed in reverse order, so being declared first keeps this alive longer than
    // the window even without the resets in cleanupTestCase().
    std::unique_ptr<ScriptedDialogs> dialogs;
    TemporaryUserFolders user; // outlives the window
    std::unique_ptr<MainWindow> window;

    CannySliderView* dialog() const { return window->canny_view; }
    // The order matches Values, and the index is also what the "slider" column of
    // sliderMove_data() refers to: 0 and 1 for the edge thresholds, 2 for the binary one.
    std::array<QSlider*, 3> sliders() const
    {
        return {dialog()->edge_threshold_slider_1(), dialog()->edge_threshold_slider_2(),
                dialog()->binary_threshold_slider()};
    }
    Values values() const
    {
        const auto s = sliders();
        return {s[0]->value(), s[1]->value(), s[2]->value()};
    }
    // Sets the sliders without running the pipeline.
    void setQuietly(const Values& v)
    {
        for (std::size_t i = 0; i < 3; ++i) {
            // Blocks valueChanged for this slider until the end of the loop pass, so nothing that
            // listens to it hears of the new value. A caller that needs the pipeline to see it
            // must run updateFrame() afterwards, as cleanup() does.
            const QSignalBlocker blocker(sliders()[i]);
            sliders()[i]->setValue(v[i]);
        }
    }
    // Each run of the frame pipeline shows its frame once.
    QSignalSpy* frameUpdates() const
    {
        // The caller owns the spy and takes it into a unique_ptr. It counts from its construction
        // on, so it has to exist before the action under test.
        return new QSignalSpy(window->video_view->main_viewer, &SignalImageItem::sigImageChanged);
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The temporary folders, the test mode and the scripted dialogs are in place before the
        // window is built, so that its constructor already runs with them.
        QVERIFY(user.activate());
        QStandardPaths::setTestModeEnabled(true);
        registerResources();
        dialogs = std::make_unique<ScriptedDialogs>();
        window = std::make_unique<MainWindow>(nullptr, nullptr);
        // No test here loads a picture: the frame updates they count are runs on the frame the
        // window starts with.
        QVERIFY(!window->video_view->dispframe.empty());
    }
    void cleanupTestCase()
    {
        window.reset();
        dialogs.reset();
    }
    // Runs after each test function and each data row, also after a failed one. The sliders go
    // back silently, so the explicit updateFrame() comes last, when all three values and the
    // action are reset.
    void cleanup()
    {
        setQuietly({200, 100, 90});
        window->bin_thresholding_action->setChecked(false);
        window->video_view->updateFrame();
    }

    void windowAndButtons()
    {
        QCOMPARE(dialog()->windowTitle(), QStringLiteral("Image Processing Thresholds"));
        QVERIFY(dialog()->isWindow());
        QVERIFY(!dialog()->isVisible());
        QCOMPARE(dialog()->minimumSize(), QSize(700, 150));
        QCOMPARE(dialog()->maximumSize(), QSize(700, 150));
        QVERIFY(!dialog()->windowIcon().isNull());
        // These are the dialog's own fields, not the slider positions; both have to start at the
        // same defaults.
        QCOMPARE((Values{dialog()->threshold_1, dialog()->threshold_2, dialog()->binary_threshold}),
                 (Values{200, 100, 90}));
        auto* refresh = dialog()->findChild<QPushButton*>(QStringLiteral("refresh_button"));
        auto* close = dialog()->findChild<QPushButton*>(QStringLiteral("close_button"));
        QVERIFY(refresh && close);
        QCOMPARE(refresh->text(), QStringLiteral("Refresh"));
        QCOMPARE(refresh->toolTip(), QStringLiteral("Reset threshold to the default value"));
        QCOMPARE(close->text(), QStringLiteral("Close"));
    }

    void sliderForm_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("label");
        QTest::addColumn<int>("value");
        QTest::newRow("edge 1") << "edge_threshold_slider_1" << "Edge Threshold 1" << 200;
        QTest::newRow("edge 2") << "edge_threshold_slider_2" << "Edge Threshold 2" << 100;
        QTest::newRow("binary") << "binary_threshold_slider" << "Binary Threshold" << 90;
    }
    void sliderForm()
    {
        QFETCH(QString, name);
        QFETCH(QString, label);
        auto* slider = dialog()->findChild<QSlider*>(name);
        QVERIFY(slider);
        QTEST(slider->value(), "value");
        QCOMPARE(slider->orientation(), Qt::Horizontal);
        QCOMPARE(slider->minimum(), 0);
        QCOMPARE(slider->maximum(), 255);
        QCOMPARE(slider->tickPosition(), QSlider::TicksAbove);
        QCOMPARE(slider->tickInterval(), 5);
        QCOMPARE(slider->singleStep(), 1);
        QCOMPARE(slider->pageStep(), 10);
        QStringList labels;
        for (QLabel* l : dialog()->findChildren<QLabel*>())
            labels << l->text();
        QVERIFY(labels.contains(label));
    }

    // One moved slider: one frame update, and the analyser gets the sliders' thresholds.
    void sliderMove_data()
    {
        QTest::addColumn<int>("slider");
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("updates");
        QTest::addColumn<int>("thresh1");
        QTest::addColumn<int>("thresh2");
        QTest::newRow("edge 1 to 150") << 0 << 150 << 1 << 150 << 100;
        QTest::newRow("edge 2 to 120") << 1 << 120 << 1 << 200 << 120;
        // The first threshold may lie below the second: 50 and 100 arrive as they are, neither
        // swapped nor clamped.
        QTest::newRow("edge 1 below edge 2") << 0 << 50 << 1 << 50 << 100;
        QTest::newRow("binary to 30") << 2 << 30 << 1 << 200 << 100;
        // QSlider emits valueChanged only for a different value, so setting 200 again gives no
        // update. The 200 and 100 expected in the analyser must then already be there from before
        // the row.
        QTest::newRow("edge 1 unchanged") << 0 << 200 << 0 << 200 << 100;
    }
    void sliderMove()
    {
        QFETCH(int, slider);
        QFETCH(int, value);
        std::unique_ptr<QSignalSpy> updates(frameUpdates());
        sliders()[std::size_t(slider)]->setValue(value);
        // Read straight after setValue() with no event loop in between, so the update has to
        // happen inside that call. The cast gives QTEST the column's type, int.
        QTEST(int(updates->count()), "updates");
        QFETCH(int, thresh1);
        QFETCH(int, thresh2);
        QCOMPARE(window->contact_angle_analyser->thresholds(), std::make_pair(thresh1, thresh2));
        QCOMPARE(window->video_view->video_view_presenter->thresh_1, thresh1);
        QCOMPARE(window->video_view->video_view_presenter->thresh_2, thresh2);
    }

    // "Refresh" sets slider 1, slider 2 and the binary slider back in that order, one
    // frame update for each slider that changes.
    void refresh_data()
    {
        QTest::addColumn<Values>("before");
        QTest::addColumn<QList<Values>>("seenByUpdates");
        // From 10, 20, 30 the first reset shows 200, 20, 30, the second 200, 100, 30 and the third
        // 200, 100, 90: each update already sees the sliders reset so far, and the later ones
        // still at their old values.
        QTest::newRow("all moved") << Values{10, 20, 30}
                                   << QList<Values>{{200, 20, 30}, {200, 100, 30}, {200, 100, 90}};
        QTest::newRow("edge 2 moved") << Values{200, 7, 90} << QList<Values>{{200, 100, 90}};
        QTest::newRow("binary moved") << Values{200, 100, 255} << QList<Values>{{200, 100, 90}};
        QTest::newRow("at defaults") << Values{200, 100, 90} << QList<Values>{};
    }
    void refresh()
    {
        QFETCH(Values, before);
        setQuietly(before);
        QList<Values> seen;
        // Records the slider values at the moment of each update, which a signal count alone would
        // not show.
        const auto connection = connect(window->video_view->main_viewer, &SignalImageItem::sigImageChanged, this,
                                        [&] { seen << values(); });
        dialog()->findChild<QPushButton*>(QStringLiteral("refresh_button"))->click();
        // Must come before the first check that can return early: the lambda writes to the local
        // list, and cleanup() runs another frame update once that list is gone.
        disconnect(connection);
        QTEST(seen, "seenByUpdates");
        QCOMPARE(values(), (Values{200, 100, 90}));
        QCOMPARE(window->contact_angle_analyser->thresholds(), std::make_pair(200, 100));
    }

    void binaryThresholdingUpdatesWhileHidden()
    {
        QVERIFY(!dialog()->isVisible());
        std::unique_ptr<QSignalSpy> updates(frameUpdates());
        // The first trigger switches the action on and the second off; both directions cost
        // exactly one update.
        window->bin_thresholding_action->trigger();
        QCOMPARE(updates->count(), 1);
        window->bin_thresholding_action->trigger();
        QCOMPARE(updates->count(), 2);
    }

    // The command shows the window; Close and the window's own close button hide it, and
    // the values stay.
    void closeHides()
    {
        // The second pass starts with the slider still at 123, so it checks that the other way of
        // closing keeps the value too.
        for (bool closeButton : {true, false}) {
            window->canny_sliders_action->trigger();
            QVERIFY(QTest::qWaitForWindowExposed(dialog()));
            sliders()[0]->setValue(123);
            if (closeButton)
                dialog()->findChild<QPushButton*>(QStringLiteral("close_button"))->click();
            else
                QVERIFY(dialog()->close());
            QVERIFY(!dialog()->isVisible());
            QCOMPARE(sliders()[0]->value(), 123);
        }
        window->canny_sliders_action->trigger();
        QVERIFY(dialog()->isVisible());
        QCOMPARE(window->canny_view, dialog());
        // cleanup() resets values but not visibility, so the window is hidden here.
        dialog()->hide();
    }
};

QTEST_MAIN(CannyDialogTest)
#include "canny_dialog_test.moc"
