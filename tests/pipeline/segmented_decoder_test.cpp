// SPDX-License-Identifier: GPL-3.0-or-later
// The segmented decoding of a long video: when it is stopped, it accounts for every frame
// once, the frames never decoded in one call per stretch.
#include "FrameSource.h"
#include "LoopedVideo.h"
#include "MediaFixtures.h"
#include "SegmentedDecoder.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

using namespace nembra;
namespace fs = std::filesystem;
using media_fixtures::ScratchFolder;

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
    callbacks.missing = [&](int frame, bool) { account(frame, frame + 1); };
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
