// SPDX-License-Identifier: GPL-3.0-or-later
// Sampling of camera frames into the slots of a recording, with frames stored by hand
// at known times: each slot takes the first frame stored at or after its time and
// after the previous slot's frame; frames before a slot's time, a camera slower than
// the slots, a recorder that takes its frames late and a full queue.
#include "models/LatestFrame.h"

#include <QtTest>

#include <thread>

using Clock = LatestFrame::Clock;
using Seconds = std::chrono::duration<double>;

namespace {

// A frame whose single pixel holds its index.
cv::Mat frameNumbered(int index) { return cv::Mat(1, 1, CV_32SC1, cv::Scalar(index)); }
int indexOf(const cv::Mat& frame) { return frame.at<int>(0, 0); }

Clock::time_point at(Clock::time_point start, double seconds)
{
    return start + std::chrono::duration_cast<Clock::duration>(Seconds(seconds));
}

} // namespace

class FrameSamplingTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Frame i (counted from 1) is stored at `stores[i - 1]` seconds after the start;
    // the recorder takes every sample waiting at `takeAt` seconds (none: at the end).
    // Boundaries lie at least 0.1 s from the nearest store, so a loaded machine that
    // wakes a little late still stores each frame on the side of its slot time meant.
    void sampling_data()
    {
        QTest::addColumn<QList<double>>("slots");
        QTest::addColumn<QList<double>>("stores");
        QTest::addColumn<int>("queue");
        QTest::addColumn<QList<double>>("takeAt");
        QTest::addColumn<QList<int>>("expected");
        QTest::newRow("frames before their slot's time are skipped")
            << QList<double>{0.0, 0.4, 0.8} << QList<double>{0.1, 0.25, 0.5, 0.6, 0.9} << 8 << QList<double>{}
            << QList<int>{1, 3, 5};
        QTest::newRow("a camera slower than the slots fills one slot per frame")
            << QList<double>{0.0, 0.05, 0.1, 0.15} << QList<double>{0.2, 0.4, 0.6, 0.8, 1.0} << 8 << QList<double>{}
            << QList<int>{1, 2, 3, 4};
        QTest::newRow("a recorder that takes its frames late still gets the first after each time")
            << QList<double>{0.0, 0.2} << QList<double>{0.1, 0.3, 0.4} << 8 << QList<double>{0.6}
            << QList<int>{1, 2};
        // While two samples wait, frame 3 fills no slot; the slot then takes frame 4.
        QTest::newRow("a full queue fills no slot until the recorder takes")
            << QList<double>{0.0, 0.05, 0.1, 0.15} << QList<double>{0.2, 0.4, 0.6, 0.9} << 2 << QList<double>{0.75}
            << QList<int>{1, 2, 4};
    }
    void sampling()
    {
        QFETCH(QList<double>, slots);
        QFETCH(QList<double>, stores);
        QFETCH(int, queue);
        QFETCH(QList<double>, takeAt);
        QFETCH(QList<int>, expected);

        LatestFrame latest;
        latest.store(frameNumbered(0)); // stored before the recording: never sampled
        const Clock::time_point start = Clock::now();
        latest.startSampling(start, std::vector<double>(slots.begin(), slots.end()), std::size_t(queue));

        QList<int> taken;
        const auto takeWaiting = [&] {
            while (const std::optional<LatestFrame::Snapshot> sample = latest.nextSample(std::chrono::milliseconds(0)))
                taken << indexOf(sample->frame);
        };
        qsizetype next_take = 0;
        for (qsizetype i = 0; i < stores.size(); ++i) {
            while (next_take < takeAt.size() && takeAt[next_take] < stores[i]) {
                std::this_thread::sleep_until(at(start, takeAt[next_take++]));
                takeWaiting();
            }
            std::this_thread::sleep_until(at(start, stores[i]));
            latest.store(frameNumbered(int(i) + 1));
        }
        while (next_take < takeAt.size()) {
            std::this_thread::sleep_until(at(start, takeAt[next_take++]));
            takeWaiting();
        }
        takeWaiting();
        QCOMPARE(taken, expected);
        // The newest frame is always the last stored, sampled or not.
        QCOMPARE(indexOf(latest.frame()), int(stores.size()));
        QCOMPARE(latest.load().second, std::uint64_t(stores.size() + 1));
    }

    // A recorder waiting for a sample sleeps until a frame fills its slot; stopping
    // drops what was not taken, and later frames fill nothing.
    void waitingAndStopping()
    {
        LatestFrame latest;
        latest.startSampling(Clock::now(), {0.0, 0.0, 0.0}, 8);
        std::thread camera([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            latest.store(frameNumbered(1));
        });
        const std::optional<LatestFrame::Snapshot> sample = latest.nextSample(std::chrono::seconds(5));
        camera.join();
        QVERIFY(sample);
        QCOMPARE(indexOf(sample->frame), 1);
        QCOMPARE(sample->number, std::uint64_t(1));
        QVERIFY(!latest.nextSample(std::chrono::milliseconds(20)));

        latest.store(frameNumbered(2));
        latest.stopSampling();
        latest.store(frameNumbered(3));
        QVERIFY(!latest.nextSample(std::chrono::milliseconds(20)));
    }
};

QTEST_APPLESS_MAIN(FrameSamplingTest)
#include "frame_sampling_test.moc"
