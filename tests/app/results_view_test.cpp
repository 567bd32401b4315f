// SPDX-License-Identifier: GPL-3.0-or-later
// The results panel: its captions in both layouts, the values written after them,
// switching layouts with the analysis type, and the class name its style rule needs.
#include "gui/MainWindow.h"
#include "session/AnalysisSession.h"
#include "support/ScriptedDialogs.h"
#include "support/UserFolders.h"
#include "util/Resources.h"
#include "views/GraphView.h"
#include "views/ResultsView.h"
#include "widgets/ResultLabel.h"

#include <QGroupBox>
#include <QLayout>
#include <QStandardPaths>
#include <QTest>

#include <memory>

namespace {

const QStringList CONTACT_ANGLE_CAPTIONS{"Left Angle: ",      "Left RMS Error: ", "Right Angle: ",   "Right RMS Error: ",
                                         "Average Angle: ",   "Baseline: ",       "Volume, Base: "};
const QStringList PENDANT_DROP_CAPTIONS{"Surface Tension: ", "RMS Error: ", "Radius: ", "Bond Number: "};

// Label texts in the order the panel shows them.
void collectTexts(QLayout* layout, QStringList& texts)
{
    // Walks depth first in item order and needs a non-null layout. The cast gives null for
    // spacers, nested layouts and other widgets; nested layouts are then entered and the rest is
    // passed over.
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem* item = layout->itemAt(i);
        if (auto* label = qobject_cast<ResultLabel*>(item->widget()))
            texts << label->text();
        else if (item->layout())
            collectTexts(item->layout(), texts);
    }
}

} // namespace

class ResultsViewTest : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<ScriptedDialogs> dialogs;
    TemporaryUserFolders user;
    // Holds the analysis type the panel follows.
    std::unique_ptr<AnalysisSession> session;

    // The session's analysis type, set quietly: the test lays the panel out itself.
    void setType(const QString& type)
    {
        const QSignalBlocker quiet(session.get());
        session->setType(type == QLatin1String("Pendant Drop") ? nembra::AnalysisType::Pendant
                                                                : nembra::AnalysisType::Contact);
    }
    std::unique_ptr<GraphView> graph;
    std::unique_ptr<ResultsView> view;

    // Reads the labels through the named layout, so a label elsewhere in the panel does not appear
    // in the list.
    QStringList shownTexts() const
    {
        QStringList texts;
        collectTexts(view->findChild<QLayout*>(QStringLiteral("results_content_layout")), texts);
        return texts;
    }

    // Every label the panel holds is shown in its content layout: the labels of an
    // earlier layout are gone, not merely hidden behind the new ones.
    void verifyNoStrayLabels() const
    {
        // A label is visible only when its parents are shown too, so this relies on init having
        // shown the panel. A failing check returns from this helper alone: the test is marked as
        // failed, but its caller goes on.
        for (ResultLabel* label : view->findChildren<ResultLabel*>())
            QVERIFY2(label->isVisible(), qPrintable(label->text()));
        // Catches a label that is visible but lies outside the content layout, which the loop
        // would let through.
        QCOMPARE(view->findChildren<ResultLabel*>().size(), shownTexts().size());
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(user.activate());
        QStandardPaths::setTestModeEnabled(true);
        registerResources();
        dialogs = std::make_unique<ScriptedDialogs>();
        session = std::make_unique<AnalysisSession>();
    }
    void init()
    {
        setType(QStringLiteral("Contact Angle"));
        graph = std::make_unique<GraphView>();
        view = std::make_unique<ResultsView>(session.get(), graph.get());
        view->show();
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
    }
    void cleanup()
    {
        view.reset();
        graph.reset();
    }
    void cleanupTestCase() { session.reset(); }

    void formHasItsObjects()
    {
        QCOMPARE(view->windowTitle(), QStringLiteral("Form"));
        auto* box = view->findChild<QGroupBox*>(QStringLiteral("results_groupbox"));
        QVERIFY(box);
        QCOMPARE(box->title(), QStringLiteral("Results"));
        // shownTexts finds the content layout by this name and uses it without a null check, so
        // renaming it breaks the other tests too.
        QVERIFY(view->findChild<QLayout*>(QStringLiteral("results_content_layout")));
    }

    void startsWithBareContactAngleCaptions()
    {
        QCOMPARE(shownTexts(), CONTACT_ANGLE_CAPTIONS);
        verifyNoStrayLabels();
    }

    // The theme sheets address the labels by class name.
    void styleSheetsMatchResultLabels()
    {
        view->setStyleSheet(QStringLiteral("ResultLabel { font-weight: bold; }"));
        const auto labels = view->findChildren<ResultLabel*>();
        // An empty list would pass the loop unchecked and leave first() without an element.
        QVERIFY(!labels.isEmpty());
        for (ResultLabel* label : labels) {
            label->ensurePolished();
            QVERIFY(label->font().bold());
        }
        // A type selector is matched against the meta-object's class name. Moving the class into a
        // namespace, or dropping its Q_OBJECT macro, would change that name and the rule would
        // stop matching.
        QCOMPARE(QString::fromLatin1(labels.first()->metaObject()->className()), QStringLiteral("ResultLabel"));
    }

    void updates_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<bool>("pendantUpdate");
        QTest::addColumn<QStringList>("values");
        QTest::addColumn<QStringList>("expected");

        QTest::newRow("contact angle")
            << "Contact Angle" << false << QStringList{"85.23°", "0.41", "84.90°", "0.37", "85.07°", "N/A", "N/A"}
            << QStringList{"Left Angle: 85.23°",    "Left RMS Error: 0.41", "Right Angle: 84.90°",
                           "Right RMS Error: 0.37", "Average Angle: 85.07°", "Baseline: N/A",
                           "Volume, Base: N/A"};
        QTest::newRow("refined contact angle")
            << "Contact Angle" << false
            << QStringList{"85.23° ± 0.12°", "0.41", "84.90° ± 0.15°", "0.37", "85.07°", "310.25 px, tilt -1.50°",
                           "2.75 µL, 2.4 mm"}
            << QStringList{"Left Angle: 85.23° ± 0.12°",     "Left RMS Error: 0.41",
                           "Right Angle: 84.90° ± 0.15°",    "Right RMS Error: 0.37",
                           "Average Angle: 85.07°",          "Baseline: 310.25 px, tilt -1.50°",
                           "Volume, Base: 2.75 µL, 2.4 mm"};
        QTest::newRow("flat drop, no right side")
            << "Contact Angle" << false << QStringList{"9.15°", "0.00", "N/A", "N/A", "9.15°", "N/A", "N/A"}
            << QStringList{"Left Angle: 9.15°",     "Left RMS Error: 0.00", "Right Angle: N/A", "Right RMS Error: N/A",
                           "Average Angle: 9.15°", "Baseline: N/A",        "Volume, Base: N/A"};
        QTest::newRow("four values keep the average caption")
            << "Contact Angle" << false << QStringList{"85.23°", "0.41", "84.90°", "0.37"}
            << QStringList{"Left Angle: 85.23°",    "Left RMS Error: 0.41", "Right Angle: 84.90°",
                           "Right RMS Error: 0.37", "Average Angle: ",      "Baseline: ",
                           "Volume, Base: "};
        QTest::newRow("an eighth value is ignored")
            << "Contact Angle" << false << QStringList{"1°", "2", "3°", "4", "5°", "6", "7", "8"}
            << QStringList{"Left Angle: 1°",    "Left RMS Error: 2", "Right Angle: 3°", "Right RMS Error: 4",
                           "Average Angle: 5°", "Baseline: 6",       "Volume, Base: 7"};
        QTest::newRow("pendant drop")
            << "Pendant Drop" << true << QStringList{"72.8 mN/m", "0.4", "1.3 mm", "0.3"}
            << QStringList{"Surface Tension: 72.8 mN/m", "RMS Error: 0.4", "Radius: 1.3 mm", "Bond Number: 0.3"};
        QTest::newRow("pendant drop, a fifth value is ignored")
            << "Pendant Drop" << true << QStringList{"72.8 mN/m", "0.4", "1.3 mm", "0.3", "extra"}
            << QStringList{"Surface Tension: 72.8 mN/m", "RMS Error: 0.4", "Radius: 1.3 mm", "Bond Number: 0.3"};
        QTest::newRow("pendant values while contact angle is shown")
            << "Contact Angle" << true << QStringList{"72.8 mN/m", "0.4", "1.3 mm", "0.3"} << CONTACT_ANGLE_CAPTIONS;
        QTest::newRow("contact-angle values while pendant drop is shown")
            << "Pendant Drop" << false << QStringList{"85.23°", "0.41", "84.90°", "0.37", "85.07°"}
            << PENDANT_DROP_CAPTIONS;
    }
    void updates()
    {
        QFETCH(QString, type);
        QFETCH(bool, pendantUpdate);
        QFETCH(QStringList, values);
        QFETCH(QStringList, expected);

        setType(type);
        view->changeAnalysisMode();
        if (pendantUpdate)
            view->updatePendantDropResults(values);
        else
            view->updateContactAngleResults(values);
        QCOMPARE(shownTexts(), expected);
    }

    // Every switch starts from a panel showing measured values.
    void modeSwitching_data()
    {
        QTest::addColumn<QStringList>("types");
        QTest::addColumn<QStringList>("expected");

        QTest::newRow("to pendant drop") << QStringList{"Pendant Drop"} << PENDANT_DROP_CAPTIONS;
        QTest::newRow("there and back") << QStringList{"Pendant Drop", "Contact Angle"} << CONTACT_ANGLE_CAPTIONS;
        QTest::newRow("back and forth twice")
            << QStringList{"Pendant Drop", "Contact Angle", "Pendant Drop", "Contact Angle"} << CONTACT_ANGLE_CAPTIONS;
        QTest::newRow("same type again clears the values") << QStringList{"Contact Angle"} << CONTACT_ANGLE_CAPTIONS;
    }
    void modeSwitching()
    {
        QFETCH(QStringList, types);
        QFETCH(QStringList, expected);

        view->updateContactAngleResults({"85.23°", "0.41", "84.90°", "0.37", "85.07°"});
        for (const QString& type : types) {
            setType(type);
            view->changeAnalysisMode();
        }
        QCOMPARE(shownTexts(), expected);
        QTest::qWait(0); // labels moved into the panel are shown from the event loop
        verifyNoStrayLabels();
    }
};

QTEST_MAIN(ResultsViewTest)
#include "results_view_test.moc"
