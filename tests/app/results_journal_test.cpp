// SPDX-License-Identifier: GPL-3.0-or-later
// The results journal: its file read back exactly (results, the saved mark, a record cut
// off by a crash, a journal another program still holds, a file changed since), and in
// the window: the questions before a load, "Analyse Data" or a close drop unsaved results,
// a Save that clears them, and the restore at the next start, which gives the records,
// the graph and the panel of the run that left the journal.
#include "MediaFixtures.h"
#include "SyntheticDrop.h"
#include "gui/MainWindow.h"
#include "presenters/MainWindowPresenter.h"
#include "presenters/WholeVideoPresenter.h"
#include "session/AnalysisSession.h"
#include "session/ResultsJournal.h"
#include "support/AnalysisViewHelpers.h"
#include "support/IndexedVideo.h"
#include "support/RecordEntries.h"
#include "support/ScriptedDialogs.h"
#include "support/UserFolders.h"
#include "views/CameraToolsView.h"
#include "views/GraphView.h"
#include "views/ViewFinderView.h"
#include "widgets/AngleScatter.h"
#include "widgets/ROIBox.h"
#include "views/VideoView.h"
#include "views/WholeVideoProgressView.h"

#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

using namespace analysis_view_test;

Q_DECLARE_METATYPE(nembra::FrameResult)

namespace {

constexpr int kFrames = 12;

// A contact-angle result with outline and fits, in frame coordinates.
nembra::FrameResult contactResult(int frame)
{
    nembra::FrameResult result;
    result.frame = frame;
    result.time = frame * 0.04;
    nembra::ContactAngleResult c;
    c.framenum = frame;
    for (int i = 0; i < 300; ++i)
        c.edge.push_back({100 + i, 400 - (i * i) % 97 - frame});
    // Steps of 128 pixels and more.
    c.edge.push_back({5000, 3});
    c.edge.push_back({-3, 20000});
    c.edge.push_back({-130, 20000});
    for (int i = 0; i < 50; ++i) {
        c.leftFit.push_back({100.25 + i / 3.0, 399.5 - i * 0.1});
        c.rightFit.push_back({399.75 - i / 7.0, 399.5 - i * 0.2});
    }
    c.angle1 = 61.23 + frame;
    c.angle2 = 60.98;
    c.averageAngle = 61.11;
    c.leftLine = {cv::Point2d(100.1, 400.2), cv::Point2d(150.3, 300.4)};
    c.rightLine = {cv::Point2d(400.5, 400.6), cv::Point2d(350.7, 300.8)};
    c.leftRmse = 0.123456789012345;
    c.rightRmse = 1.0 / 3.0;
    c.baseintercepts = {cv::Point2d(100.3, 400.5), cv::Point2d(399.6, 400.5)};
    c.leftContactPoint = 100.3;
    c.rightContactPoint = 399.6;
    c.fitType = 2;
    c.dropWidth = 299.3;
    c.method = nembra::MeasurementMethod::Refined;
    result.contact = c;
    return result;
}

nembra::FrameResult pendantResult(int frame)
{
    nembra::FrameResult result;
    result.frame = frame;
    result.time = std::int64_t{0};
    nembra::PendantRunResult p;
    p.framenum = frame;
    p.surface_tension = 72.123456789;
    p.rmse = 0.25;
    p.best_rad = 150.01;
    p.best_b = 0.2174;
    p.drop_volume = 12.5;
    result.pendant = p;
    return result;
}

// A fitted curve as the records keep it: in single precision.
std::vector<cv::Point2f> asStored(const std::vector<cv::Point2d>& curve)
{
    std::vector<cv::Point2f> stored;
    for (const cv::Point2d& point : curve)
        stored.emplace_back(float(point.x), float(point.y));
    return stored;
}

// Whether two results hold the same as the records would keep them: every value to the
// last bit, the fitted curves in single precision.
bool same(const nembra::FrameResult& a, const nembra::FrameResult& b)
{
    if (a.frame != b.frame || a.time != b.time || bool(a.contact) != bool(b.contact) || bool(a.pendant) != bool(b.pendant))
        return false;
    if (a.contact) {
        const nembra::ContactAngleResult& x = *a.contact;
        const nembra::ContactAngleResult& y = *b.contact;
        if (x.framenum != y.framenum || x.edge != y.edge || asStored(x.leftFit) != asStored(y.leftFit)
            || asStored(x.rightFit) != asStored(y.rightFit)
            || x.angle1 != y.angle1 || x.angle2 != y.angle2 || x.averageAngle != y.averageAngle
            || x.leftLine != y.leftLine || x.rightLine != y.rightLine || x.leftRmse != y.leftRmse
            || x.rightRmse != y.rightRmse || x.baseintercepts != y.baseintercepts
            || x.leftContactPoint != y.leftContactPoint || x.rightContactPoint != y.rightContactPoint
            || x.fitType != y.fitType || x.dropWidth != y.dropWidth || x.method != y.method)
            return false;
    }
    if (a.pendant) {
        const nembra::PendantRunResult& x = *a.pendant;
        const nembra::PendantRunResult& y = *b.pendant;
        if (x.framenum != y.framenum || x.surface_tension != y.surface_tension || x.rmse != y.rmse
            || x.best_rad != y.best_rad || x.best_b != y.best_b || x.drop_volume != y.drop_volume || x.method != y.method)
            return false;
    }
    return true;
}

} // namespace

class ResultsJournalTest : public QObject, private WindowFixture {
    Q_OBJECT
private:
    TemporaryUserFolders user;
    QString video;
    QString picture;
    nembra::synth::Roi roi;

    QList<ResultsJournal::LeftOver> leftOver() { return ResultsJournal::leftOver(); }
    QStringList journalFiles() const
    {
        return QDir(ResultsJournal::folder()).entryList({QStringLiteral("*.journal")}, QDir::Files);
    }
    // The drawn drops loaded and measured whole; their results unsaved.
    bool measureVideo(MainWindow& on)
    {
        on.main_window_presenter->openFile(video);
        on.video_view->roi->setRegion(QPointF(roi.x, roi.y), QSizeF(roi.width, roi.height));
        WholeVideoPresenter* run = on.whole_video_view->whole_video_presenter;
        on.analyse_whole_video_action->trigger();
        return QTest::qWaitFor([run] { return !run->running(); }, 60000)
            && on.session->unsavedResults() == kFrames;
    }
    const ScriptedDialogs::Shown* lastShown(const QString& title) const
    {
        for (qsizetype i = dialogs->shown().size() - 1; i >= 0; --i)
            if (dialogs->shown().at(i).title == title)
                return &dialogs->shown().at(i);
        return nullptr;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(user.activate());
        QVERIFY(startWindow());
        video = folder.filePath(QStringLiteral("drops.avi"));
        QVERIFY(indexed_video::writeGreyVideo(video, media_fixtures::sessileFrames(kFrames, 60.0, 2.0, {}, roi)));
        picture = folder.filePath(QStringLiteral("picture.png"));
        QVERIFY(cv::imwrite(picture.toStdString(), cv::Mat(120, 160, CV_8UC1, cv::Scalar(200))));
    }
    void cleanupTestCase() { stopWindow(); }
    void cleanup()
    {
        settleWindow();
        window->session->discardJournal();
        window->main_window_presenter->openFile(picture);
        QDir(ResultsJournal::folder()).removeRecursively();
    }

    // ------------------------------------------------------------ the file

    // Every result comes back exactly, in the order stored, with the frames counted once;
    // a Save mark leaves only what came after it unsaved.
    void readBackExactly_data()
    {
        QTest::addColumn<QList<nembra::FrameResult>>("results");
        QTest::addColumn<int>("savedAfter"); // results before the Save mark; -1: none
        QTest::addColumn<int>("frames");
        QTest::addColumn<int>("unsaved");
        const QList<nembra::FrameResult> mixed{contactResult(0), pendantResult(1), contactResult(2), contactResult(0)};
        QTest::newRow("contact and pendant, one frame again") << mixed << -1 << 3 << 3;
        QTest::newRow("saved after two") << mixed << 2 << 3 << 2;
        QTest::newRow("saved after all") << mixed << 4 << 3 << 0;
    }
    void readBackExactly()
    {
        QFETCH(QList<nembra::FrameResult>, results);
        QFETCH(int, savedAfter);
        QFETCH(int, frames);
        QFETCH(int, unsaved);
        {
            ResultsJournal journal(video, kFrames);
            for (qsizetype i = 0; i < results.size(); ++i) {
                if (i == savedAfter)
                    journal.markSaved();
                journal.append(results[i]);
            }
            if (savedAfter == results.size())
                journal.markSaved();
            QCOMPARE(journal.unsaved(), unsaved);
            QVERIFY(journal.flush());
            // Held by this program: no other start may take it.
            QVERIFY(leftOver().isEmpty());
        }
        const QList<ResultsJournal::LeftOver> found = leftOver();
        QCOMPARE(found.size(), 1);
        const ResultsJournal::LeftOver& journal = found.first();
        QCOMPARE(journal.file, video);
        QVERIFY(journal.file_unchanged);
        QCOMPARE(journal.frame_count, kFrames);
        QCOMPARE(journal.frames, frames);
        QCOMPARE(journal.unsaved, unsaved);
        QCOMPARE(qsizetype(journal.results.size()), results.size());
        for (qsizetype i = 0; i < results.size(); ++i)
            QVERIFY2(same(journal.results[std::size_t(i)], results[i]), qPrintable(QString::number(i)));
        ResultsJournal::remove(journal);
        QVERIFY(journalFiles().isEmpty());
    }

    // A journal cut off by a crash, or with a damaged byte, gives the records before the
    // damage; one cut inside its first record gives nothing to restore.
    void damagedJournal_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::addColumn<int>("results");
        QTest::newRow("cut inside the last result") << "cut:-30" << 2;
        QTest::newRow("a byte changed in the second result") << "flip:second" << 1;
        QTest::newRow("cut inside the header") << "cut:header" << -1;
    }
    void damagedJournal()
    {
        QFETCH(QString, damage);
        QFETCH(int, results);
        QString path;
        qint64 first_end = 0;
        {
            ResultsJournal journal(video, kFrames);
            journal.append(contactResult(0));
            QVERIFY(journal.flush());
            first_end = QFileInfo(journal.path()).size();
            journal.append(contactResult(1));
            journal.append(contactResult(2));
            QVERIFY(journal.flush());
            path = journal.path();
        }
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        if (damage == "cut:-30") {
            QVERIFY(file.resize(file.size() - 30));
        } else if (damage == "cut:header") {
            QVERIFY(file.resize(20));
        } else {
            file.seek(first_end + 100);
            char byte = 0;
            file.getChar(&byte);
            file.seek(first_end + 100);
            file.putChar(char(byte ^ 0x40));
        }
        file.close();
        const QList<ResultsJournal::LeftOver> found = leftOver();
        if (results < 0) {
            QVERIFY(found.isEmpty());
            QFile::remove(path);
            return;
        }
        QCOMPARE(found.size(), 1);
        QCOMPARE(int(found.first().results.size()), results);
        for (int i = 0; i < results; ++i)
            QVERIFY(same(found.first().results[std::size_t(i)], contactResult(i)));
        ResultsJournal::remove(found.first());
    }

    // A journal is written only once there is a result, and gone after discard().
    void nothingWrittenWithoutResults()
    {
        ResultsJournal journal(video, kFrames);
        QVERIFY(journal.flush());
        QVERIFY(journal.path().isEmpty());
        journal.markSaved();
        QVERIFY(journal.flush());
        QVERIFY(journalFiles().isEmpty());
        journal.append(pendantResult(3));
        QVERIFY(journal.flush());
        QCOMPARE(journalFiles().size(), 1);
        journal.discard();
        QVERIFY(journalFiles().isEmpty());
        QVERIFY(QDir(ResultsJournal::folder()).entryList(QDir::Files).isEmpty()); // the lock too
    }

    // ------------------------------------------------------------ the window

    // Unsaved results: a load, "Analyse Data" and a close ask first; No keeps everything
    // as it was, Yes goes on and the journal goes with the results.
    void discardQuestion_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("yes");
        for (const char* action : {"load", "Analyse Data", "close"}) {
            QTest::addRow("%s, No", action) << action << false;
            QTest::addRow("%s, Yes", action) << action << true;
        }
    }
    void discardQuestion()
    {
        QFETCH(QString, action);
        QFETCH(bool, yes);
        std::unique_ptr<MainWindow> closing;
        MainWindow* on = window.get();
        if (action == "close") {
            closing = std::make_unique<MainWindow>(nullptr, nullptr);
            on = closing.get();
        }
        QVERIFY(measureVideo(*on));
        QTest::qWait(600); // the journal reaches its file
        QCOMPARE(journalFiles().size(), 1);
        const qsizetype shown = dialogs->shown().size();
        dialogs->answer(yes ? QMessageBox::Yes : QMessageBox::No);
        if (action == "load") {
            on->main_window_presenter->openFile(picture);
        } else if (action == "Analyse Data") {
            on->main_window_presenter->vidfile = picture;
            on->view_finder->camera_tools->analyse_last_data_button->click();
        } else {
            QCOMPARE(on->close(), yes);
        }
        QCOMPARE(dialogs->shown().size(), shown + 1);
        const ScriptedDialogs::Shown& question = dialogs->shown().last();
        QCOMPARE(question.title, QStringLiteral("Discard Results?"));
        QCOMPARE(question.text, QStringLiteral("Discard %1 unsaved results?").arg(kFrames));
        QCOMPARE(question.buttons, QMessageBox::Yes | QMessageBox::No);
        if (action == "close") {
            QCOMPARE(on->isVisible(), !yes);
            QCOMPARE(journalFiles().size(), yes ? 0 : 1);
            if (!yes)
                QCOMPARE(on->session->unsavedResults(), kFrames);
            closing.reset();
            return;
        }
        const QString loaded = QString::fromStdString(on->session->contactRecord()->file_name);
        QCOMPARE(loaded, yes ? picture : video);
        QCOMPARE(on->session->unsavedResults(), yes ? 0 : kFrames);
        QCOMPARE(journalFiles().size(), yes ? 0 : 1);
    }

    // Once saved, nothing is asked, and the journal goes with the next load.
    void saveClearsTheQuestion()
    {
        QVERIFY(measureVideo(*window));
        dialogs->answerPath(folder.filePath(QStringLiteral("results.csv")));
        window->main_window_presenter->saveAnalysis();
        QVERIFY(QFile::exists(folder.filePath(QStringLiteral("results.csv"))));
        QCOMPARE(window->session->unsavedResults(), 0);
        const qsizetype shown = dialogs->shown().size();
        window->main_window_presenter->openFile(picture);
        QCOMPARE(dialogs->shown().size(), shown);
        QCOMPARE(QString::fromStdString(window->session->contactRecord()->file_name), picture);
        QVERIFY(journalFiles().isEmpty());
        QFile::remove(folder.filePath(QStringLiteral("results.csv")));
    }

    // A run ended without its close (here its window destroyed, as a killed program's
    // is): the next start offers its journal, and Yes gives back the records, the graph
    // and the panel as they were; the results are unsaved again. No removes the journal.
    void restoreAtTheNextStart_data()
    {
        QTest::addColumn<bool>("yes");
        QTest::newRow("Restore") << true;
        QTest::newRow("declined") << false;
    }
    void restoreAtTheNextStart()
    {
        QFETCH(bool, yes);
        QStringList entries;
        QList<QPointF> graph;
        QStringList panel;
        {
            auto ended = std::make_unique<MainWindow>(nullptr, nullptr);
            QVERIFY(measureVideo(*ended));
            QTRY_COMPARE(ended->graph_view->leftscatter->points().size(), qsizetype(kFrames));
            entries = recordEntries(*ended->session);
            graph = ended->graph_view->leftscatter->points();
            panel = panelTexts(*ended);
        }
        QCOMPARE(leftOver().size(), 1);

        auto next = std::make_unique<MainWindow>(nullptr, nullptr);
        const qsizetype shown = dialogs->shown().size();
        dialogs->answer(yes ? QMessageBox::Yes : QMessageBox::No);
        next->main_window_presenter->offerRestore();
        QCOMPARE(dialogs->shown().size(), shown + 1);
        const ScriptedDialogs::Shown& question = dialogs->shown().last();
        QCOMPARE(question.title, QStringLiteral("Restore Analysis?"));
        QCOMPARE(question.text, QStringLiteral("Restore the unsaved analysis of drops.avi (%1 frames)?").arg(kFrames));
        QCOMPARE(question.informativeText, QDir::toNativeSeparators(video));
        if (!yes) {
            QVERIFY(journalFiles().isEmpty());
            QVERIFY(QString::fromStdString(next->session->contactRecord()->file_name) != video);
            return;
        }
        QCOMPARE(QString::fromStdString(next->session->contactRecord()->file_name), video);
        QCOMPARE(recordEntries(*next->session), entries);
        QTRY_COMPARE(next->graph_view->leftscatter->points(), graph);
        QCOMPARE(panelTexts(*next), panel);
        QCOMPARE(next->session->unsavedResults(), kFrames);
        // The old journal is gone; the new one holds the results.
        QTest::qWait(600);
        QCOMPARE(journalFiles().size(), 1);
        QVERIFY(leftOver().isEmpty());
        next->session->discardJournal();
    }

    // A journal whose results were all saved has done its work: it goes at the next start
    // without a question.
    void savedJournalGoesWithoutAQuestion()
    {
        {
            ResultsJournal journal(video, kFrames);
            journal.append(contactResult(0));
            journal.markSaved();
            QVERIFY(journal.flush());
        }
        QCOMPARE(journalFiles().size(), 1);
        const qsizetype shown = dialogs->shown().size();
        window->main_window_presenter->offerRestore();
        QCOMPARE(dialogs->shown().size(), shown);
        QVERIFY(journalFiles().isEmpty());
    }

    // A journal whose file has changed since is not offered: the console says why and
    // where the journal stays.
    void changedFileIsNotOffered()
    {
        const QString copy = folder.filePath(QStringLiteral("copy.avi"));
        QVERIFY(QFile::copy(video, copy));
        {
            ResultsJournal journal(copy, kFrames);
            journal.append(contactResult(0));
            QVERIFY(journal.flush());
        }
        {
            QFile file(copy);
            QVERIFY(file.open(QIODevice::Append));
            file.write("more");
        }
        const qsizetype shown = dialogs->shown().size();
        const qsizetype lines = consoleLines(*window).size();
        window->main_window_presenter->offerRestore();
        QCOMPARE(dialogs->shown().size(), shown);
        const QList<ConsoleLine> said = consoleLines(*window).mid(lines);
        QCOMPARE(said.size(), 1);
        QCOMPARE(said.first().colour, CONSOLE_RED);
        QVERIFY2(said.first().text.startsWith(QStringLiteral("The unsaved analysis of copy.avi cannot be restored")),
                 qPrintable(said.first().text));
        QCOMPARE(journalFiles().size(), 1);
        QFile::remove(copy);
    }
};

QTEST_MAIN(ResultsJournalTest)
#include "results_journal_test.moc"
