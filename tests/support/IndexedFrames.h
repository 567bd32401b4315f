// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Videos for tests and benchmarks of the live camera, played by the simulated camera:
// every frame carries its own index as a row of black and white squares, so a reader
// can tell which source frame it holds, even after Motion-JPEG compression and grey
// conversion. The background has one colour, given by the caller. No Qt: the camera
// layer's tests use it too (tests/app/support/IndexedVideo.h adds the application's).

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include <string>

namespace indexed_video {

inline constexpr int kBits = 10; // indices 0 .. 1023

// The square of bit `bit` (least significant first): a row across the upper part.
inline cv::Rect bitSquare(cv::Size size, int bit)
{
    const int side = size.width / (kBits + 2);
    return {side * (bit + 1), side / 2, side, side};
}

// One frame: `background` (BGR) with the index squares.
inline cv::Mat indexedFrame(cv::Size size, int index, const cv::Scalar& background)
{
    cv::Mat frame(size, CV_8UC3, background);
    for (int bit = 0; bit < kBits; ++bit)
        cv::rectangle(frame, bitSquare(size, bit), (index >> bit) & 1 ? cv::Scalar::all(255) : cv::Scalar::all(0),
                      cv::FILLED);
    return frame;
}

// Writes `count` indexed frames as Motion-JPEG AVI at `fps`; false when the writer fails.
inline bool writeIndexedVideo(const std::string& path, cv::Size size, double fps, int count,
                              const cv::Scalar& background = cv::Scalar(200, 100, 50))
{
    cv::VideoWriter writer(path, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), fps, size, true);
    if (!writer.isOpened())
        return false;
    for (int index = 0; index < count; ++index)
        writer.write(indexedFrame(size, index, background));
    writer.release();
    return true;
}

// The index a frame (BGR, or grey with one or three equal channels) carries; -1 when a
// square is neither clearly black nor clearly white.
inline int frameIndex(const cv::Mat& frame)
{
    if (frame.empty())
        return -1;
    int index = 0;
    for (int bit = 0; bit < kBits; ++bit) {
        cv::Rect square = bitSquare(frame.size(), bit);
        // The middle of the square, away from blurred edges.
        square = cv::Rect(square.x + square.width / 4, square.y + square.height / 4, square.width / 2,
                          square.height / 2);
        const cv::Scalar mean = cv::mean(frame(square));
        const double level = (mean[0] + mean[1] + mean[2]) / (frame.channels() == 1 ? 1.0 : 3.0);
        if (level > 192)
            index |= 1 << bit;
        else if (level >= 64)
            return -1;
    }
    return index;
}

} // namespace indexed_video
