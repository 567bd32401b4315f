// SPDX-License-Identifier: GPL-3.0-or-later
// Every kind of input in the window, against nembra-ca on the same file: each kind loaded
// through File > Load, then stepped through, played through or analysed whole, saved, and
// compared line for line with nembra-ca's table (the same angles on the same frames). Then
// what only the window does: the frame-rate question of sequences and stacks (asked once,
// kept in "Last Used"), the 16-bit display, and hostile files refused with one red line.
#include "MediaFixtures.h"
#include "MediaKinds.h"
#include "SyntheticDrop.h"
#include "gui/MainWindow.h"
#include "presenters/MainWindowPresenter.h"
#include "session/AnalysisSession.h"
#include "support/AnalysisViewHelpers.h"
#include "support/FrontEnds.h"
#include "views/VideoControlsView.h"
#include "views/VideoView.h"
#include "widgets/ImageViewBox.h"
#include "widgets/ROIBox.h"
#include "widgets/SignalImageItem.h"

#include <QDir>
#include <QFile>
#include <QInputDialog>
#include <QSettings>
#include <QSpinBox>
#include <QTest>

#include <opencv2/imgcodecs.hpp>

#include <functional>

using namespace analysis_view_test;
using front_ends::Frames;
using front_ends::settled;
namespace mf = media_fixtures;

namespace {

constexpr int kFrames = 8;
constexpr double kFrameRate = 40.0;

// Writes an input into a folder: the file the window loads, and what nembra-ca is given
// (for a sequence its folder or a pattern).
struct Written {
    QString load;
    QString commandLine;
};
using Writer = std::function<Written(const QString& folder, const std::vector<cv::Mat>& drops)>;

QString in(const QString& folder, const QString& name) { return QDir(folder).filePath(name); }

// 16 bits that hold more than 8: the drops widened, a few levels of their own added.
cv::Mat deeper(const cv::Mat& grey)
{
    cv::Mat out = mf::sixteenBit(grey);
    for (int y = 0; y < out.rows; ++y)
        for (int x = 0; x < out.cols; ++x)
            out.at<std::uint16_t>(y, x) =
                static_cast<std::uint16_t>(std::min(65535, out.at<std::uint16_t>(y, x) + (x * 5 + y * 3) % 61));
    return out;
}

std::vector<cv::Mat> deeperAll(const std::vector<cv::Mat>& drops)
{
    std::vector<cv::Mat> out;
    for (const cv::Mat& drop : drops)
        out.push_back(deeper(drop));
    return out;
}

} // namespace

Q_DECLARE_METATYPE(Writer)

class WindowInputsTest : public QObject, private WindowFixture {
    Q_OBJECT
private:
    std::vector<cv::Mat> drops;
    nembra::synth::Roi roi;
    int saves = 0;

    VideoView* view() const { return window->video_view; }
    VideoControlsView* controls() const { return window->video_controls(); }
    MainWindowPresenter* presenter() const { return window->main_window_presenter; }

    // The frame-rate question, answered with `rate` (or cancelled); the dialog is checked
    // to be that question.
    void answerFrameRate(std::optional<double> rate)
    {
        dialogs->answerWith([rate](QDialog& dialog) {
            auto* question = qobject_cast<QInputDialog*>(&dialog);
            if (!question || question->windowTitle() != QLatin1String("Frame Rate") || !rate)
                return int(QDialog::Rejected);
            question->setDoubleValue(*rate);
            return int(QDialog::Accepted);
        });
    }
    // File > Load with the chooser answered; then the ROI.
    void load(const QString& path)
    {
        dialogs->answerPath(path);
        window->load_action->trigger();
        view()->roi->setRegion(QPointF(roi.x, roi.y), QSizeF(roi.width, roi.height));
    }
    QByteArray saveAnalysis()
    {
        return front_ends::saveAnalysis(*window, *dialogs, folder.filePath(QStringLiteral("saved %1.csv").arg(++saves)));
    }
    QByteArray commandLine(const QString& input, const QStringList& extra)
    {
        return front_ends::commandLineTable(input, roi, extra,
                                            folder.filePath(QStringLiteral("nembra-ca %1.csv").arg(++saves)));
    }
    QString freshFolder(const QString& name)
    {
        const QString path = folder.filePath(name);
        QDir(path).removeRecursively();
        QDir().mkpath(path);
        return path;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(startWindow());
        drops = mf::sessileFrames(kFrames, 50.0, 2.0, {}, roi, {320, 240});
    }
    void cleanupTestCase() { stopWindow(); }
    void cleanup()
    {
        settled(*window);
        window->analyse_action->setChecked(false);
    }

    void kindsMatchTheCommandLine_data()
    {
        QTest::addColumn<Writer>("write");
        QTest::addColumn<nembra::MediaKind>("kind");
        QTest::addColumn<bool>("asksFrameRate");
        QTest::addColumn<QString>("run"); // "one" (a picture), "steps", "play", "whole"

        const Writer png = [](const QString& f, const std::vector<cv::Mat>& d) {
            cv::imwrite(in(f, "drop.png").toStdString(), d[3]);
            return Written{in(f, "drop.png"), in(f, "drop.png")};
        };
        const Writer bmp = [](const QString& f, const std::vector<cv::Mat>& d) {
            cv::imwrite(in(f, "DROP.BMP").toStdString(), d[3]);
            return Written{in(f, "DROP.BMP"), in(f, "DROP.BMP")};
        };
        const Writer deepTiff = [](const QString& f, const std::vector<cv::Mat>& d) {
            cv::imwrite(in(f, "deep.tif").toStdString(), deeper(d[3]));
            return Written{in(f, "deep.tif"), in(f, "deep.tif")};
        };
        const Writer sequence = [](const QString& f, const std::vector<cv::Mat>& d) {
            const auto files = mf::writeSequence(f.toStdString(), "drop_", ".png", d);
            // Any one of its pictures names the sequence in the window; nembra-ca takes the folder.
            return Written{QString::fromStdString(files[2].string()), f};
        };
        const Writer gappedSequence = [](const QString& f, const std::vector<cv::Mat>& d) {
            mf::writeSequence(f.toStdString(), "img", ".tif", d, 1, 3, {4});
            return Written{in(f, "img001.tif"), in(f, "img%03d.tif")};
        };
        const Writer stack = [](const QString& f, const std::vector<cv::Mat>& d) {
            mf::writeTiffStack(in(f, "stack.tif").toStdString(), d);
            return Written{in(f, "stack.tif"), in(f, "stack.tif")};
        };
        const Writer deepStack = [](const QString& f, const std::vector<cv::Mat>& d) {
            mf::writeTiffStack(in(f, "deep.TIFF").toStdString(), deeperAll(d));
            return Written{in(f, "deep.TIFF"), in(f, "deep.TIFF")};
        };
        const Writer avi = [](const QString& f, const std::vector<cv::Mat>& d) {
            mf::writeMjpegAvi(in(f, "drop.avi").toStdString(), d);
            return Written{in(f, "drop.avi"), in(f, "drop.avi")};
        };
        const Writer mp4 = [](const QString& f, const std::vector<cv::Mat>& d) {
            mf::encodeWithFfmpeg(in(f, "drop.mp4").toStdString(), d,
                                 {"-c:v", "libx264", "-bf", "2", "-g", "4", "-crf", "18", "-pix_fmt", "yuv420p"});
            return Written{in(f, "drop.mp4"), in(f, "drop.mp4")};
        };
        const Writer cine = [](const QString& f, const std::vector<cv::Mat>& d) {
            mf::writeCine(in(f, "drop.cine").toStdString(), d, 1000);
            return Written{in(f, "drop.cine"), in(f, "drop.cine")};
        };

        using K = nembra::MediaKind;
        QTest::newRow("PNG picture") << png << K::Picture << false << "one";
        QTest::newRow("upper-case BMP picture") << bmp << K::Picture << false << "one";
        QTest::newRow("16-bit TIFF picture") << deepTiff << K::Picture << false << "one";
        for (const char* run : {"steps", "play", "whole"}) {
            QTest::addRow("PNG sequence, %s", run) << sequence << K::ImageSequence << true << run;
            QTest::addRow("TIFF stack, %s", run) << stack << K::TiffStack << true << run;
            QTest::addRow("16-bit TIFF stack, %s", run) << deepStack << K::TiffStack << true << run;
            QTest::addRow("Motion-JPEG AVI, %s", run) << avi << K::Video << false << run;
            QTest::addRow("Phantom cine, %s", run) << cine << K::Video << false << run;
        }
        QTest::newRow("TIFF sequence with a gap, play") << gappedSequence << K::ImageSequence << true << "play";
        QTest::newRow("H.264 MP4 with B-frames, steps") << mp4 << K::Video << false << "steps";
        QTest::newRow("H.264 MP4 with B-frames, whole") << mp4 << K::Video << false << "whole";
    }
    void kindsMatchTheCommandLine()
    {
        QFETCH(Writer, write);
        QFETCH(nembra::MediaKind, kind);
        QFETCH(bool, asksFrameRate);
        QFETCH(QString, run);
        const Written input = write(freshFolder(QStringLiteral("input")), drops);

        const qsizetype shown = dialogs->shown().size();
        if (asksFrameRate)
            answerFrameRate(kFrameRate);
        load(input.load);
        QVERIFY(dialogs->allAnswersUsed());
        // The frame-rate question comes once, for sequences and stacks alone.
        QCOMPARE(dialogs->shown().size(), shown + 1 + (asksFrameRate ? 1 : 0));
        QCOMPARE(window->session->kind(), std::optional(kind));
        const int frames = kind == nembra::MediaKind::Picture ? 1 : kFrames;
        QCOMPARE(window->session->frameCount(), frames);
        QCOMPARE(controls()->frame_spinbox->maximum(), frames - 1);

        Frames measured{0};
        if (run == QLatin1String("one") || run == QLatin1String("steps")) {
            window->analyse_action->trigger();
            QVERIFY(settled(*window));
        }
        if (run == QLatin1String("steps")) {
            // On, back, jumps forwards and backwards, to the last frame.
            const std::vector<std::pair<QString, int>> steps{{"next", 1}, {"next", 2}, {"previous", 1},
                                                             {"spin", 5}, {"spin", 3}, {"last", kFrames - 1}};
            for (const auto& [how, frame] : steps) {
                if (how == QLatin1String("next"))
                    controls()->next_frame_button->click();
                else if (how == QLatin1String("previous"))
                    controls()->previous_frame_button->click();
                else if (how == QLatin1String("last"))
                    controls()->last_frame_button->click();
                else
                    controls()->frame_spinbox->setValue(frame);
                QCOMPARE(window->session->frameNumber(), frame);
                QVERIFY(settled(*window));
                measured.insert(frame);
            }
        } else if (run == QLatin1String("play")) {
            window->analyse_action->trigger();
            QVERIFY(front_ends::playThrough(*window));
            QVERIFY(settled(*window));
        } else if (run == QLatin1String("whole")) {
            QVERIFY(front_ends::analyseWholeVideo(*window));
            QVERIFY(settled(*window));
        }
        if (run == QLatin1String("play") || run == QLatin1String("whole"))
            for (int frame = 0; frame < kFrames; ++frame)
                measured.insert(frame);

        const QByteArray saved = saveAnalysis();
        const QByteArray expected =
            commandLine(input.commandLine, asksFrameRate ? QStringList{QStringLiteral("--fps"), QString::number(kFrameRate)}
                                                         : QStringList{});
        QVERIFY(!expected.isEmpty());
        const QString difference = front_ends::tableDifference(saved, expected, measured);
        QVERIFY2(difference.isEmpty(), qPrintable(difference));
        // Every measured frame has its angles: the fixtures show a drop in each.
        const auto rows = front_ends::csvRows(saved);
        for (const int frame : measured)
            QVERIFY2(!rows->at(frame + 1).at(2).isEmpty(), qPrintable(rows->at(frame + 1).join(u',')));
    }

    // The frame-rate question: its default is the rate last given, which "Last Used" keeps;
    // a time table beside the files answers it; Cancel leaves the loaded file as it was.
    void frameRateQuestion()
    {
        const QString f = freshFolder(QStringLiteral("rates"));
        mf::writeTiffStack(in(f, "a.tif").toStdString(), drops);
        mf::writeTiffStack(in(f, "b.tif").toStdString(), drops);
        mf::writeText(in(f, "b.times.csv").toStdString(), "time\n0\n1\n2\n3\n5\n8\n13\n21\n");

        double offered = -1.0;
        dialogs->answerWith([&offered](QDialog& dialog) {
            auto* question = qobject_cast<QInputDialog*>(&dialog);
            if (!question)
                return int(QDialog::Rejected);
            offered = question->doubleValue();
            question->setDoubleValue(125.0);
            return int(QDialog::Accepted);
        });
        presenter()->frame_rate = 60.0;
        load(in(f, "a.tif"));
        QCOMPARE(offered, 60.0);
        QCOMPARE(presenter()->frame_rate, 125.0);
        QCOMPARE(nembra::toDouble(window->session->contactRecord()->times.at(5)), 5.0 / 125.0);
        QCOMPARE(lastConsoleLine(*window).text, QStringLiteral("Load Complete"));

        // Kept in "Last Used" and read back at the next start.
        presenter()->writeWindowConfig();
        QCOMPARE(QSettings().value(QStringLiteral("Last Used/Frame Rate")).toDouble(), 125.0);
        presenter()->frame_rate = 1.0;
        presenter()->readWindowConfig();
        QCOMPARE(presenter()->frame_rate, 125.0);

        // A time table: no question.
        const qsizetype shown = dialogs->shown().size();
        load(in(f, "b.tif"));
        QCOMPARE(dialogs->shown().size(), shown + 1);
        QCOMPARE(nembra::toDouble(window->session->contactRecord()->times.at(7)), 21.0);

        // Cancelled: one red line, b.tif stays.
        answerFrameRate(std::nullopt);
        const int lines = int(consoleLines(*window).size());
        load(in(f, "a.tif"));
        const QList<ConsoleLine> after = consoleLines(*window).mid(lines);
        QCOMPARE(after, (QList<ConsoleLine>{{QStringLiteral("Loading File"), CONSOLE_GREEN},
                                            {QStringLiteral("Load cancelled"), CONSOLE_RED}}));
        QCOMPARE(QString::fromStdString(window->session->contactRecord()->file_name), in(f, "b.tif"));
        QVERIFY(dialogs->allAnswersUsed());
    }

    // A 16-bit frame of little contrast is shown stretched over the screen's levels, from
    // its own percentiles; the session keeps the 16-bit frame.
    void sixteenBitDisplay()
    {
        const QString f = freshFolder(QStringLiteral("display"));
        // Levels 30,000 (the drop) and 31,000 (the background): 4 levels apart at 8 bits.
        cv::Mat deep;
        drops[0].convertTo(deep, CV_16U, 1000.0 / (230.0 - 40.0), 30000.0 - 40.0 * 1000.0 / 190.0);
        QVERIFY(cv::imwrite(in(f, "faint.png").toStdString(), deep));
        load(in(f, "faint.png"));
        QCOMPARE(window->session->frame().type(), CV_16UC1);
        const cv::Mat shown = toMat(view()->main_viewer->image());
        QVERIFY(!shown.empty());
        double lowest = 0, highest = 0;
        cv::minMaxLoc(shown, &lowest, &highest);
        QCOMPARE(lowest, 0.0);
        QCOMPARE(highest, 255.0);
    }

    // Hostile files: a header claiming a hundred million frames loads the frames there are;
    // frames of 20,000 x 20,000 pixels are refused with one red line and the loaded file
    // stays; a file name with markup is shown as it is.
    void hostileFiles()
    {
        const QString f = freshFolder(QStringLiteral("hostile"));
        const std::string claims = in(f, "claims.avi").toStdString();
        QVERIFY(mf::writeMjpegAvi(claims, drops) && mf::claimFrameCount(claims, 100'000'000));
        load(QString::fromStdString(claims));
        QCOMPARE(window->session->frameCount(), kFrames);
        QCOMPARE(controls()->frame_spinbox->maximum(), kFrames - 1);
        QCOMPARE(window->session->contactRecord()->heldFrames(), 1);

        const std::string huge = in(f, "huge.avi").toStdString();
        QVERIFY(mf::writeMjpegAvi(huge, drops) && mf::claimFrameSize(huge, 20000, 20000));
        const QString marked = in(f, "<b>notes & co.png");
        QVERIFY(mf::writeText(marked.toStdString(), "not a picture"));
        for (const auto& [path, reason] :
             {std::pair{QString::fromStdString(huge),
                        QStringLiteral("Could not load huge.avi: Error in video load: the video's frames are 20000 x "
                                       "20000 pixels, more than the 100 megapixels that are read")},
              std::pair{marked, QStringLiteral("Could not load <b>notes & co.png: not a PNG, JPEG, BMP or TIFF picture")}}) {
            const int lines = int(consoleLines(*window).size());
            load(path);
            QCOMPARE(consoleLines(*window).mid(lines),
                     (QList<ConsoleLine>{{QStringLiteral("Loading File"), CONSOLE_GREEN}, {reason, CONSOLE_RED}}));
            QCOMPARE(QString::fromStdString(window->session->contactRecord()->file_name),
                     QString::fromStdString(claims));
            QCOMPARE(window->session->frameCount(), kFrames);
        }
    }
};

QTEST_MAIN(WindowInputsTest)
#include "window_inputs_test.moc"
