// SPDX-License-Identifier: GPL-3.0-or-later
// The choice of a recording's frames by their capture times: slot j lies j x increment
// after the first frame and takes the frame captured nearest to it within half an
// increment; slots no frame comes that near to are left out. Frames are offered with
// times given by the test (exact binary fractions where a tie or a boundary is meant).
#include "FrameSampler.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

using nembra::CaptureClock;
using nembra::FrameSampler;
using nembra::TimedFrame;

namespace {

// A frame whose single pixel holds its index, captured `seconds` after a fixed start.
TimedFrame frameAt(int index, double seconds)
{
    static const CaptureClock::time_point start = CaptureClock::now();
    return {cv::Mat(1, 1, CV_32SC1, cv::Scalar(index)),
            start + std::chrono::duration_cast<CaptureClock::duration>(std::chrono::duration<double>(seconds))};
}

// The decided slots in order: the index of the frame each took, -1 for one left out.
std::vector<int> decide(FrameSampler& sampler, const std::vector<double>& times, bool finish)
{
    std::vector<int> taken;
    std::size_t expected_slot = 0;
    const auto record = [&](const FrameSampler::Slot& slot) {
        EXPECT_EQ(slot.index, expected_slot++);
        taken.push_back(slot.frame ? slot.frame->image.at<int>(0, 0) : -1);
    };
    for (std::size_t i = 0; i < times.size(); ++i)
        for (const FrameSampler::Slot& slot : sampler.offer(frameAt(static_cast<int>(i), times[i])))
            record(slot);
    if (finish)
        if (const std::optional<FrameSampler::Slot> last = sampler.finish())
            record(*last);
    return taken;
}

struct SamplingCase {
    const char* name;
    double increment;
    std::size_t slots;
    std::vector<double> times; // capture times of frames 0, 1, ... (s)
    bool finish;               // the recording stopped after the last frame
    std::vector<int> expected;
};
class FrameSamplerTest : public ::testing::TestWithParam<SamplingCase> {};

} // namespace

TEST_P(FrameSamplerTest, EachSlotTakesTheNearestFrameWithinHalfAnIncrement)
{
    const SamplingCase& sampling = GetParam();
    FrameSampler sampler(sampling.increment, sampling.slots);
    EXPECT_EQ(decide(sampler, sampling.times, sampling.finish), sampling.expected);
    // Every frame taken was captured within half an increment of its slot's time.
    FrameSampler again(sampling.increment, sampling.slots);
    std::vector<FrameSampler::Slot> slots;
    for (std::size_t i = 0; i < sampling.times.size(); ++i)
        for (FrameSampler::Slot& slot : again.offer(frameAt(static_cast<int>(i), sampling.times[i])))
            slots.push_back(std::move(slot));
    for (const FrameSampler::Slot& slot : slots)
        if (slot.frame) {
            const double t = sampling.times[static_cast<std::size_t>(slot.frame->image.at<int>(0, 0))] - sampling.times[0];
            EXPECT_LE(std::abs(t - again.slotTime(slot.index)), sampling.increment / 2) << "slot " << slot.index;
        }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FrameSamplerTest,
    ::testing::Values(
        // Frames every 0.03 s, slots every 0.1 s: 0.09 is nearer 0.1 than 0.12 is, 0.21
        // nearer 0.2 than 0.18.
        SamplingCase{"FasterCameraNearestFrame", 0.1, 4,
                     {0, 0.03, 0.06, 0.09, 0.12, 0.15, 0.18, 0.21, 0.24, 0.27, 0.30, 0.33}, true, {0, 3, 7, 10}},
        // A 10 fps camera and slots every 0.05 s: every other slot has no frame within
        // 0.025 s.
        SamplingCase{"SlowerCameraLeavesSlotsOut", 0.05, 6, {0, 0.1, 0.2, 0.3}, false, {0, -1, 1, -1, 2, -1}},
        // 0.1875 and 0.3125 lie equally near 0.25: the earlier is taken.
        SamplingCase{"EquallyNearTheEarlier", 0.25, 3, {0, 0.1875, 0.3125, 0.5}, true, {0, 1, 3}},
        // A frame exactly half an increment after a slot belongs to the next slot alone.
        SamplingCase{"HalfWayBelongsToTheLaterSlot", 0.25, 3, {0, 0.125, 0.4}, true, {0, 1, 2}},
        // Stopped early: the slot waiting for a nearer frame takes the one it has.
        SamplingCase{"StopTakesTheWaitingFrame", 0.1, 10, {0, 0.09}, true, {0, 1}},
        // A camera that stalls: the slots it was silent for are left out.
        SamplingCase{"StallLeavesItsSlotsOut", 0.1, 5, {0, 0.32}, true, {0, -1, -1, 1}},
        // After the last slot nothing more is taken.
        SamplingCase{"NothingAfterTheLastSlot", 0.1, 2, {0, 0.1, 0.2, 0.3, 0.4}, true, {0, 1}}),
    [](const auto& info) { return std::string(info.param.name); });

// The sampler is complete once its last slot is decided, by a later frame or by finish().
TEST(FrameSamplerEnd, CompleteAfterTheLastSlot)
{
    FrameSampler sampler(0.1, 2);
    EXPECT_TRUE(sampler.offer(frameAt(0, 0)).empty());
    EXPECT_EQ(sampler.offer(frameAt(1, 0.1)).size(), 1u);
    EXPECT_FALSE(sampler.complete());
    EXPECT_EQ(sampler.offer(frameAt(2, 0.2)).size(), 1u);
    EXPECT_TRUE(sampler.complete());
    EXPECT_FALSE(sampler.finish());
}
