// SPDX-License-Identifier: GPL-3.0-or-later
// Segmented decoding. How it cuts a run of frames: the segments cover the run in order,
// none is longer than asked, and a long run ends in short segments, so that the threads
// taking them finish together instead of one decoding a long last segment alone. When it
// is stopped, it accounts for every frame once, the frames never decoded in one call per
// stretch.
#include "FrameSource.h"
#include "LoopedVideo.h"
#include "MediaFixtures.h"
#include "SegmentedDecoder.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

using namespace nembra;
namespace fs = std::filesystem;
using media_fixtures::ScratchFolder;

namespace {

struct Plan {
    int first, end, threads, segmentLength;
};

std::ostream& operator<<(std::ostream& out, const Plan& p)
{
    return out << "[" << p.first << ", " << p.end << ") on " << p.threads << " threads, segments up to "
               << p.segmentLength;
}

class SegmentPlanTest : public ::testing::TestWithParam<Plan> {};

TEST_P(SegmentPlanTest, CoversTheRunInOrderWithinTheLength)
{
    const Plan p = GetParam();
    const std::vector<int> starts = SegmentedDecoder::segmentStarts(p.first, p.end, p.threads, p.segmentLength);
    ASSERT_FALSE(starts.empty());
    EXPECT_EQ(starts.front(), p.first);
    for (std::size_t i = 0; i < starts.size(); ++i) {
        const int to = i + 1 < starts.size() ? starts[i + 1] : p.end;
        EXPECT_GT(to, starts[i]) << "segment " << i << " is empty or out of order";
        EXPECT_LE(to - starts[i], p.segmentLength) << "segment " << i;
    }
    EXPECT_LT(starts.back(), p.end);
}

INSTANTIATE_TEST_SUITE_P(Runs, SegmentPlanTest,
                         ::testing::Values(Plan{0, 64, 2, 256}, Plan{0, 300, 2, 256}, Plan{10, 311, 3, 256},
                                           Plan{0, 3000, 2, 256}, Plan{0, 100000, 8, 256}, Plan{5, 6, 4, 256},
                                           Plan{0, 50, 2, 4}, Plan{0, 1000, 1, 1}));

// Runs of several segments end in a short one, of at most 96 frames (the shortest worth a
// seek, 64, and a remainder too short for a seek of its own), while a long run is cut mostly
// in segments as long as asked, since each costs a seek.
TEST(SegmentPlan, RunsEndInShortSegments)
{
    for (const int frames : {300, 1000, 30000})
        for (const int threads : {2, 4, 8}) {
            const std::vector<int> starts = SegmentedDecoder::segmentStarts(0, frames, threads, 256);
            EXPECT_LE(frames - starts.back(), 96) << frames << " frames on " << threads << " threads";
            int full = 0;
            for (std::size_t i = 0; i + 1 < starts.size(); ++i)
                full += starts[i + 1] - starts[i] == 256 ? 256 : 0;
            if (frames == 30000) {
                EXPECT_GE(full, frames * 4 / 5) << threads << " threads";
            }
        }
}

} // namespace

TEST(SegmentedDecoding, AStopAccountsForEveryFrameOnce)
{
    ScratchFolder folder;
    constexpr int count = 4000, segment = 16;
    const std::string path = (folder.path() / "looped.avi").string();
    ASSERT_TRUE(looped_video::writeGreyLevels(path, count));
    std::mutex mutex;
    std::vector<int> seen(count, 0);
    std::atomic<int> given = 0;
    int decoded = 0, stretches = 0;
    const auto account = [&](int from, int to) {
        std::lock_guard lock(mutex);
        for (int frame = from; frame < to; ++frame)
            ++seen[static_cast<std::size_t>(frame)];
    };
    SegmentedDecoder::Callbacks callbacks;
    callbacks.room = [&](int, cv::Mat&) { return ++given <= 100; };
    callbacks.frame = [&](int frame, cv::Mat&&) {
        account(frame, frame + 1);
        std::lock_guard lock(mutex);
        ++decoded;
    };
    callbacks.missing = [&](int frame) { account(frame, frame + 1); };
    callbacks.skipped = [&](int from, int to) {
        account(from, to);
        std::lock_guard lock(mutex);
        ++stretches;
    };
    SegmentedDecoder decoder(FrameSource::open(path), 4, segment);
    const SegmentedDecoder::Outcome outcome = decoder.run(0, count, callbacks);
    EXPECT_TRUE(outcome.stopped);
    EXPECT_GT(decoded, 0);
    EXPECT_LE(decoded, 100);
    for (int frame = 0; frame < count; ++frame)
        ASSERT_EQ(seen[static_cast<std::size_t>(frame)], 1) << "frame " << frame;
    EXPECT_LE(stretches, count / segment);
}
