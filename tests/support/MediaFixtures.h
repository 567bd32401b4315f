// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Inputs of every kind the program reads, written by the tests themselves from drops the
// ground-truth generator draws: numbered sequences, TIFF stacks, Phantom .cine files,
// Motion-JPEG AVI and the containers ffmpeg writes, and AVI files whose headers claim more
// than they hold. Shared by the media, command-line and window tests.

#include "SyntheticDrop.h"

#include <opencv2/core.hpp>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace media_fixtures {

namespace fs = std::filesystem;

// A folder of the test's own in the temporary folder (TMPDIR), removed with everything in
// it when the object goes.
class ScratchFolder {
public:
    explicit ScratchFolder(const std::string& prefix = "nembra-media");
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// Writes a text file (a time table).
bool writeText(const fs::path& path, const std::string& text);

// `count` grey sessile drops of first + step x i degrees on one substrate, `size` pixels,
// each 3/8 of the width across, so that every frame has results of its own; the `blank`
// frames show no drop, so that their measurement fails. `roi` becomes an ROI that holds
// every drop, its bottom edge on the substrate.
std::vector<cv::Mat> sessileFrames(int count, double first, double step, const std::vector<int>& blank,
                                   nembra::synth::Roi& roi, cv::Size size = {640, 480});

// The 16-bit picture whose exact 8-bit reduction is `grey`: every level v becomes 257 v.
cv::Mat sixteenBit(const cv::Mat& grey);

// Writes the frames as numbered pictures prefix + number + extension in `folder`, the
// numbers counted from `first` with `digits` digits and `skipped` left out (a gap); the
// paths written, in order.
std::vector<fs::path> writeSequence(const fs::path& folder, const std::string& prefix, const std::string& extension,
                                    const std::vector<cv::Mat>& frames, int first = 1, int digits = 4,
                                    const std::vector<int>& skipped = {});

// A multi-page TIFF file, a page per frame (8-bit or 16-bit grey), through OpenCV.
bool writeTiffStack(const fs::path& path, const std::vector<cv::Mat>& frames);

// A Phantom .cine file as FFmpeg's demuxer reads it: uncompressed grey frames (8-bit, or
// 16-bit with `significantBits` of each sample used), `fps` frames per second.
bool writeCine(const fs::path& path, const std::vector<cv::Mat>& frames, int fps, int significantBits = 0);

// Grey frames as a Motion-JPEG AVI through OpenCV's writer.
bool writeMjpegAvi(const fs::path& path, const std::vector<cv::Mat>& frames, double fps = 25.0);

// Grey frames through the ffmpeg program with the codec options given ("-c:v", "libx264",
// ...), the container by the path's extension; false when ffmpeg fails.
bool encodeWithFfmpeg(const fs::path& path, const std::vector<cv::Mat>& frames, const std::vector<std::string>& codec,
                      double fps = 25.0);

// Rewrites an AVI file's header (its main header, the stream header and the extended
// header when there is one) to claim `count` frames.
bool claimFrameCount(const fs::path& avi, std::uint32_t count);

// Rewrites a Motion-JPEG AVI file's headers, and every frame's JPEG header, to claim frames
// of width x height pixels; the data stays that of the small frames.
bool claimFrameSize(const fs::path& avi, int width, int height);

} // namespace media_fixtures
