// SPDX-License-Identifier: GPL-3.0-or-later
#include "MediaFixtures.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iomanip>
#include <sstream>

namespace media_fixtures {

namespace {

std::string readAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

bool writeAll(const fs::path& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

void put(std::string& bytes, std::size_t at, std::uint64_t value, int count)
{
    for (int i = 0; i < count; ++i)
        bytes[at + static_cast<std::size_t>(i)] = static_cast<char>((value >> (8 * i)) & 0xff);
}

void append(std::string& bytes, std::uint64_t value, int count)
{
    const std::size_t at = bytes.size();
    bytes.resize(at + static_cast<std::size_t>(count));
    put(bytes, at, value, count);
}

std::string shellQuote(const std::string& text)
{
    std::string out = "'";
    for (const char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

} // namespace

ScratchFolder::ScratchFolder(const std::string& prefix)
{
    std::string pattern = (fs::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (mkdtemp(pattern.data()))
        path_ = pattern;
}

ScratchFolder::~ScratchFolder()
{
    std::error_code ignored;
    if (!path_.empty())
        fs::remove_all(path_, ignored);
}

bool writeText(const fs::path& path, const std::string& text) { return writeAll(path, text); }

std::vector<cv::Mat> sessileFrames(int count, double first, double step, const std::vector<int>& blank,
                                   nembra::synth::Roi& roi, cv::Size size)
{
    nembra::synth::RenderStyle style;
    style.width = size.width;
    style.height = size.height;
    nembra::synth::SessileDrop drop;
    drop.baseWidthPx = size.width * 0.375;
    std::vector<cv::Mat> frames;
    double tallest = 0.0;
    for (int i = 0; i < count; ++i) {
        drop.contactAngleDeg = first + step * i;
        nembra::synth::SessileTruth truth;
        cv::Mat grey = nembra::synth::renderSessile(drop, style, &truth);
        // The tallest drop's ROI holds all the others (same base and substrate).
        if (truth.heightPx > tallest) {
            tallest = truth.heightPx;
            roi = truth.roi;
        }
        if (std::count(blank.begin(), blank.end(), i))
            grey.setTo(style.background);
        frames.push_back(grey);
    }
    return frames;
}

cv::Mat sixteenBit(const cv::Mat& grey)
{
    cv::Mat wide;
    grey.convertTo(wide, CV_16U, 257.0);
    return wide;
}

std::vector<fs::path> writeSequence(const fs::path& folder, const std::string& prefix, const std::string& extension,
                                    const std::vector<cv::Mat>& frames, int first, int digits,
                                    const std::vector<int>& skipped)
{
    std::vector<fs::path> written;
    int number = first;
    for (const cv::Mat& frame : frames) {
        while (std::find(skipped.begin(), skipped.end(), number) != skipped.end())
            ++number;
        std::ostringstream name;
        name << prefix << std::setw(digits) << std::setfill('0') << number << extension;
        const fs::path path = folder / name.str();
        if (!cv::imwrite(path.string(), frame))
            return {};
        written.push_back(path);
        ++number;
    }
    return written;
}

bool writeTiffStack(const fs::path& path, const std::vector<cv::Mat>& frames)
{
    return cv::imwritemulti(path.string(), frames);
}

bool writeCine(const fs::path& path, const std::vector<cv::Mat>& frames, int fps, int significantBits)
{
    if (frames.empty())
        return false;
    const int width = frames.front().cols, height = frames.front().rows;
    const int bits = frames.front().depth() == CV_16U ? 16 : 8;
    // File header (44 bytes), bitmap header (40), setup (the fields FFmpeg reads lie within
    // its first 6,900 bytes), the frames' offsets (8 bytes each), then each frame: the size
    // of its annotation (8: the two fields alone), the size of its data, the data.
    constexpr std::size_t kSetup = 6900;
    const std::size_t bitmapAt = 44, setupAt = bitmapAt + 40, offsetsAt = setupAt + kSetup;
    std::string bytes(offsetsAt, '\0');
    bytes[0] = 'C';
    bytes[1] = 'I';
    put(bytes, 2, 44, 2); // header size
    put(bytes, 4, 0, 2);  // compression: uncompressed grey or colour
    put(bytes, 6, 1, 2);  // version
    put(bytes, 16, frames.size(), 4);
    put(bytes, 20, frames.size(), 4);
    put(bytes, 24, bitmapAt, 4);
    put(bytes, 28, setupAt, 4);
    put(bytes, 32, offsetsAt, 4);
    const std::size_t frameBytes = static_cast<std::size_t>(width) * height * (bits / 8);
    put(bytes, bitmapAt, 40, 4);
    put(bytes, bitmapAt + 4, static_cast<std::uint32_t>(width), 4);
    put(bytes, bitmapAt + 8, static_cast<std::uint32_t>(height), 4);
    put(bytes, bitmapAt + 12, 1, 2);
    put(bytes, bitmapAt + 14, static_cast<std::uint64_t>(bits), 2);
    put(bytes, bitmapAt + 20, frameBytes, 4);
    put(bytes, setupAt + 140, 0x5453, 2); // the setup's mark
    put(bytes, setupAt + 142, 0x163c, 2); // its length
    put(bytes, setupAt + 760, 1, 4);      // rows stored top down
    put(bytes, setupAt + 768, static_cast<std::uint64_t>(fps), 4);
    put(bytes, setupAt + 896, static_cast<std::uint64_t>(significantBits > 0 ? significantBits : bits), 4);
    std::size_t at = offsetsAt + 8 * frames.size();
    for (std::size_t i = 0; i < frames.size(); ++i) {
        append(bytes, at, 8);
        at += 8 + frameBytes;
    }
    for (const cv::Mat& frame : frames) {
        append(bytes, 8, 4);
        append(bytes, frameBytes, 4);
        const cv::Mat packed = frame.isContinuous() ? frame : frame.clone(); // 16-bit little-endian on this host
        bytes.append(reinterpret_cast<const char*>(packed.data), frameBytes);
    }
    return writeAll(path, bytes);
}

bool writeMjpegAvi(const fs::path& path, const std::vector<cv::Mat>& frames, double fps)
{
    // In colour, as a camera records them.
    cv::VideoWriter writer(path.string(), cv::CAP_FFMPEG, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), fps,
                           frames.front().size(), true);
    if (!writer.isOpened())
        return false;
    cv::Mat colour;
    for (const cv::Mat& frame : frames) {
        cv::cvtColor(frame, colour, cv::COLOR_GRAY2BGR);
        writer.write(colour);
    }
    return true;
}

bool encodeWithFfmpeg(const fs::path& path, const std::vector<cv::Mat>& frames, const std::vector<std::string>& codec,
                      double fps)
{
    std::ostringstream command;
    command << "ffmpeg -v error -y -f rawvideo -pix_fmt gray -s " << frames.front().cols << "x" << frames.front().rows
            << " -r " << fps << " -i -";
    for (const std::string& option : codec)
        command << ' ' << shellQuote(option);
    command << " -an " << shellQuote(path.string());
    FILE* pipe = popen(command.str().c_str(), "w");
    if (!pipe)
        return false;
    for (const cv::Mat& frame : frames) {
        const cv::Mat packed = frame.isContinuous() ? frame : frame.clone();
        std::fwrite(packed.data, 1, packed.total(), pipe);
    }
    return pclose(pipe) == 0;
}

bool claimFrameCount(const fs::path& avi, std::uint32_t count)
{
    std::string bytes = readAll(avi);
    const std::size_t main = bytes.find("avih"), stream = bytes.find("strh");
    if (main == std::string::npos || stream == std::string::npos)
        return false;
    put(bytes, main + 8 + 16, count, 4);   // dwTotalFrames
    put(bytes, stream + 8 + 32, count, 4); // dwLength
    if (const std::size_t extended = bytes.find("dmlh"); extended != std::string::npos)
        put(bytes, extended + 8, count, 4);
    return writeAll(avi, bytes);
}

bool claimFrameSize(const fs::path& avi, int width, int height)
{
    std::string bytes = readAll(avi);
    const std::size_t main = bytes.find("avih"), stream = bytes.find("strh"), format = bytes.find("strf");
    if (main == std::string::npos || stream == std::string::npos || format == std::string::npos)
        return false;
    put(bytes, main + 8 + 32, static_cast<std::uint32_t>(width), 4);
    put(bytes, main + 8 + 36, static_cast<std::uint32_t>(height), 4);
    put(bytes, stream + 8 + 52, static_cast<std::uint64_t>(std::min(width, 32767)), 2);
    put(bytes, stream + 8 + 54, static_cast<std::uint64_t>(std::min(height, 32767)), 2);
    put(bytes, format + 8 + 4, static_cast<std::uint32_t>(width), 4);
    put(bytes, format + 8 + 8, static_cast<std::uint32_t>(height), 4);
    // Every baseline frame header (FF C0): height then width, big-endian, after its length
    // and precision.
    for (std::size_t at = bytes.find("\xff\xc0"); at != std::string::npos; at = bytes.find("\xff\xc0", at + 2)) {
        bytes[at + 5] = static_cast<char>(height >> 8);
        bytes[at + 6] = static_cast<char>(height & 0xff);
        bytes[at + 7] = static_cast<char>(width >> 8);
        bytes[at + 8] = static_cast<char>(width & 0xff);
    }
    return writeAll(avi, bytes);
}

} // namespace media_fixtures
