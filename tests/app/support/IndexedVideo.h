// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The indexed test videos (tests/support/IndexedFrames.h) for the application's tests
// and benchmarks, with file names as Qt holds them, grey videos and files cut short.

#include "../../support/IndexedFrames.h"

#include <QFile>
#include <QString>

#include <vector>

namespace indexed_video {

inline bool writeIndexedVideo(const QString& path, cv::Size size, double fps, int count,
                              const cv::Scalar& background = cv::Scalar(200, 100, 50))
{
    return writeIndexedVideo(QFile::encodeName(path).toStdString(), size, fps, count, background);
}

// Writes grey frames (all of one size) as Motion-JPEG AVI at `fps`, in colour as a camera
// records them; false when the writer fails.
inline bool writeGreyVideo(const QString& path, const std::vector<cv::Mat>& greyFrames, double fps = 25.0)
{
    cv::VideoWriter writer(path.toStdString(), cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), fps,
                           greyFrames.front().size(), true);
    if (!writer.isOpened())
        return false;
    for (const cv::Mat& grey : greyFrames) {
        cv::Mat colour;
        cv::cvtColor(grey, colour, cv::COLOR_GRAY2BGR);
        writer.write(colour);
    }
    return true;
}

// Cuts a video file to `fraction` of its size, as a copy that stopped early leaves it: its
// header still counts every frame. Returns how many frames a decoder still gets out of it
// (-1 when the file could not be cut).
inline int cutShort(const QString& path, double fraction)
{
    {
        QFile file(path);
        if (!file.resize(static_cast<qint64>(file.size() * fraction)))
            return -1;
    }
    int readable = 0;
    cv::VideoCapture capture(path.toStdString(), cv::CAP_FFMPEG);
    cv::Mat frame;
    while (capture.read(frame) && !frame.empty())
        ++readable;
    return readable;
}

} // namespace indexed_video
