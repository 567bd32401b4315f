// SPDX-License-Identifier: GPL-3.0-or-later
// A long video in the window: Analyse Whole Video of 12,000 frames keeps every frame's
// numbers (the same for every frame of one drawn drop, near its true angle) and the point
// lists of the last few frames only; the graph holds every frame and draws a decimated few;
// Save writes every frame; a frame measured again after the run gives the numbers the run
// stored, and its overlay lies on them; a play-through keeps the last frames' points only;
// a long video failing on every frame lists the first errors and counts the others.
#include "presenters/MainWindowPresenter.h"
#include "presenters/VideoControlsPresenter.h"
#include "presenters/WholeVideoPresenter.h"
#include "session/AnalysisSession.h"
#include "support/AnalysisViewHelpers.h"
#include "support/SpreadingDropVideo.h"
#include "views/GraphView.h"
#include "views/VideoControlsView.h"
#include "views/VideoView.h"
#include "views/WholeVideoProgressView.h"
#include "util/FittingErrors.h"
#include "widgets/AngleScatter.h"
#include "widgets/MessageDialog.h"
#include "widgets/PlotItems.h"
#include "widgets/ROIBox.h"

#include <QFile>
#include <QTest>
#include <QTextEdit>

#include <cmath>
#include <map>

using namespace analysis_view_test;

namespace {

constexpr int kFrames = 12000;
constexpr int kPictures = 12;

// A record's number at a frame; not a number when it has none.
double number(const nembra::contExperiment& record, const char* key, int frame)
{
    const auto& entry = record.numbers(key).at(static_cast<std::size_t>(frame));
    return entry ? nembra::toDouble(*entry) : std::nan("");
}

// The frames' numbers that a measurement stores, by column name.
std::map<std::string, double> storedNumbers(const nembra::contExperiment& record, int frame)
{
    std::map<std::string, double> numbers;
    for (const char* key : {"angle1", "angle2", "average_angle", "left rmse", "right rmse", "left contact point",
                            "right contact point", "drop width", "fit_type"})
        numbers[key] = number(record, key, frame);
    return numbers;
}

} // namespace

class LongVideoTest : public QObject, private WindowFixture {
    Q_OBJECT
private:
    spreading_drop::Video video;
    QString path;

    const nembra::contExperiment& record() const { return *window->session->contactRecord(); }
    WholeVideoPresenter* wholeVideo() const { return window->whole_video_view->whole_video_presenter; }
    VideoControlsView* controls() const { return window->video_controls(); }

    void load()
    {
        window->main_window_presenter->vidfile = path;
        window->main_window_presenter->loadFile();
        const nembra::synth::Roi& roi = video.roi;
        window->video_view->roi->setRegion(QPointF(roi.x, roi.y), QSizeF(roi.width, roi.height));
    }
    bool analyseWholeVideo()
    {
        window->analyse_whole_video_action->trigger();
        return wholeVideo()->running() && QTest::qWaitFor([this] { return !wholeVideo()->running(); }, 120000);
    }
    void verifyFewPointLists()
    {
        for (const char* key : {"edge", "left fit", "right fit", "left line", "right line", "baseintercepts"})
            QVERIFY2(record().points(key).held() <= nembra::PointsColumn::kRecentFrames, key);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(startWindow());
        path = folder.filePath(QStringLiteral("spreading.avi"));
        video = spreading_drop::write(path.toStdString(), kFrames, kPictures);
        QVERIFY(video.written);
    }
    void cleanupTestCase() { stopWindow(); }
    // A case's results are not saved: the next load is not to ask about them.
    void cleanup() { window->session->discardJournal(); }

    void wholeVideoKeepsEveryFramesNumbers()
    {
        load();
        const qsizetype dialogsBefore = dialogs->shown().size();
        QVERIFY(analyseWholeVideo());
        QCOMPARE(wholeVideo()->framesStored(), kFrames);
        QCOMPARE(dialogs->shown().size(), dialogsBefore); // no frame failed

        // Every frame of one drawn drop measures alike, and near the drop's angle.
        std::map<std::size_t, std::map<std::string, double>> byPicture;
        for (int frame = 0; frame < kFrames; ++frame) {
            const std::size_t picture = video.pictureOf(frame);
            const auto numbers = storedNumbers(record(), frame);
            const auto [first, inserted] = byPicture.emplace(picture, numbers);
            if (!inserted && first->second != numbers)
                QFAIL(qPrintable(QStringLiteral("frame %1 differs from the first of its picture").arg(frame)));
        }
        QCOMPARE(byPicture.size(), std::size_t(kPictures));
        // Drops drawn at larger angles measure larger, near their angle: the standard method
        // on outlines 150 pixels wide, in whole pixels, is a few degrees out.
        double previous = 180.0;
        for (const auto& [picture, numbers] : byPicture) {
            const double truth = video.truths[picture].angleAtRoiBottomDeg;
            QVERIFY2(numbers.at("angle1") < previous && std::abs(numbers.at("angle1") - truth) < 6.0,
                     qPrintable(QStringLiteral("%1 against %2").arg(numbers.at("angle1")).arg(truth)));
            previous = numbers.at("angle1");
        }
        verifyFewPointLists();

        // The graph holds every frame and draws few of them.
        const DecimatedSeries& left = window->graph_view->leftscatter->data();
        QCOMPARE(left.size(), std::size_t(kFrames));
        const QList<QPointF> plotted = left.points();
        for (int frame = 0; frame < kFrames; frame += 97)
            QCOMPARE(plotted.at(frame), QPointF(frame, number(record(), "angle1", frame)));
        QVERIFY2(window->graph_view->leftscatter->points().size() < kFrames / 4,
                 qPrintable(QString::number(window->graph_view->leftscatter->points().size())));

        // Save writes a line for every frame, with the stored angles.
        const QString saved = folder.filePath(QStringLiteral("spreading.csv"));
        dialogs->answerPath(saved);
        window->save_action->trigger();
        QFile file(saved);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = file.readAll().split('\n');
        QCOMPARE(lines.size(), kFrames + 2); // titles, the frames, and the empty piece after the last CR LF
        for (int frame = 0; frame < kFrames; frame += 131) {
            const QList<QByteArray> fields = lines.at(frame + 1).trimmed().split(',');
            QCOMPARE(fields.at(0).toDouble(), double(frame)); // "131.0": no field of the table is empty
            QCOMPARE(fields.at(2).toDouble(), number(record(), "angle1", frame));
        }
        file.remove();

        // A frame measured again gives what the run stored, and its overlay lies on it.
        const int again = 7777;
        controls()->frame_spinbox->setValue(again);
        QCOMPARE(window->session->frameNumber(), again);
        const auto run = storedNumbers(record(), again);
        window->analyse_action->trigger(); // clears the records, then measures the frame shown
        QTRY_VERIFY_WITH_TIMEOUT(record().numbers("angle1").at(again).has_value(), 20000);
        QTRY_COMPARE(window->session->measurementsInFlight(), 0);
        QCOMPARE(storedNumbers(record(), again), run);
        VideoView* view = window->video_view;
        // The contact points where the stored ones are (kept to a tenth of a pixel), the
        // tangents at the stored angles (kept to a hundredth of a degree) from the baseline,
        // measured through the drop.
        const QList<QPointF> contacts = view->basedata->points();
        QCOMPARE(contacts.size(), 2);
        QVERIFY(std::abs(contacts.at(0).x() - 0.5 - run.at("left contact point")) <= 0.05 + 1e-9);
        QVERIFY(std::abs(contacts.at(1).x() - 0.5 - run.at("right contact point")) <= 0.05 + 1e-9);
        const auto tangentAngle = [](const QList<QPointF>& line, bool left) {
            const QPointF low = line.at(0).y() > line.at(1).y() ? line.at(0) : line.at(1);
            const QPointF high = line.at(0).y() > line.at(1).y() ? line.at(1) : line.at(0);
            const double degrees = std::atan2(low.y() - high.y(), high.x() - low.x()) * 180.0 / std::acos(-1.0);
            return left ? degrees : 180.0 - degrees;
        };
        QCOMPARE(view->linedataleft->points().size(), 2);
        QCOMPARE(view->linedataright->points().size(), 2);
        QVERIFY(std::abs(tangentAngle(view->linedataleft->points(), true) - run.at("angle1")) <= 0.005 + 1e-9);
        QVERIFY(std::abs(tangentAngle(view->linedataright->points(), false) - run.at("angle2")) <= 0.005 + 1e-9);
        QVERIFY(!view->edgedata->isEmpty());
        window->analyse_action->trigger();
    }

    // A play-through of the video's last 300 frames stores each one and keeps the point
    // lists of the last few only.
    void playThroughKeepsTheLastPointsOnly()
    {
        load();
        controls()->frame_spinbox->setValue(kFrames - 301);
        window->analyse_action->trigger();
        controls()->play_button->click();
        VideoControlsPresenter* presenter = controls()->video_controls_presenter;
        QVERIFY(presenter->playThroughRunning());
        QVERIFY(QTest::qWaitFor([presenter] { return !presenter->playThroughRunning(); }, 120000));
        for (int frame = kFrames - 301; frame < kFrames; ++frame)
            QVERIFY2(!std::isnan(number(record(), "angle1", frame)), qPrintable(QString::number(frame)));
        QVERIFY(record().points("edge").at(kFrames - 1).has_value());
        QVERIFY(!record().points("edge").at(kFrames - 301).has_value());
        verifyFewPointLists();
    }

    void manyFailedFramesAreCounted()
    {
        constexpr int frames = 3000;
        const QString blank = folder.filePath(QStringLiteral("blank.avi"));
        QVERIFY(looped_video::write(blank.toStdString(), {cv::Mat(240, 320, CV_8UC3, cv::Scalar::all(230))}, frames,
                                    25.0, [](std::int64_t) { return std::size_t{0}; }));
        window->main_window_presenter->vidfile = blank;
        window->main_window_presenter->loadFile();
        QString shown;
        dialogs->answerWith([&shown](QDialog& dialog) {
            if (auto* box = qobject_cast<MessageDialog*>(&dialog))
                shown = box->windowTitle() + QStringLiteral(": ") + box->messageText()->toPlainText();
            return int(QDialog::Accepted);
        });
        QVERIFY(analyseWholeVideo());
        const QStringList lines = shown.split(QLatin1Char('\n'));
        QCOMPARE(lines.size(), FittingErrors::kListed + 1);
        QCOMPARE(lines.first(), QStringLiteral("Fitting Errors Encountered: Error at frame 0: No Edge Detected. "
                                               "Choose appropriate data or adjust ROI."));
        QCOMPARE(lines.at(FittingErrors::kListed - 1),
                 QStringLiteral("Error at frame %1: No Edge Detected. Choose appropriate data or adjust ROI.")
                     .arg(FittingErrors::kListed - 1));
        QCOMPARE(lines.last(), QStringLiteral("... and %1 more frames could not be measured")
                                   .arg(frames - FittingErrors::kListed));
        QVERIFY(wholeVideo()->error_list.isEmpty());
    }
};

QTEST_MAIN(LongVideoTest)
#include "long_video_test.moc"
