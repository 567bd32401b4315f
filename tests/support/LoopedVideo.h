// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Long videos for tests and benchmarks, written in moments: a few drawn pictures, each
// encoded once as a JPEG, shown frame after frame as the file's index says. The
// Motion-JPEG AVI holds every picture twice, so that two frames in a row showing the same
// picture name different chunks (FFmpeg drops an index entry that names the chunk of the
// entry before it), and a short silent audio track stored after the pictures: FFmpeg then
// reads the file by its index ("non-interleaved"), so each frame is the chunk its entry
// names. A million frames take a 16 MB index besides the pictures. No Qt: the media and
// pipeline tests use it as well as the window's tests and benchmarks.

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace looped_video {

namespace detail {

class Bytes {
public:
    void u16(std::uint32_t v)
    {
        for (int i = 0; i < 2; ++i)
            bytes.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
    void u32(std::uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            bytes.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
    void tag(const char* fourcc) { bytes.insert(bytes.end(), fourcc, fourcc + 4); }
    void data(const std::vector<std::uint8_t>& data)
    {
        bytes.insert(bytes.end(), data.begin(), data.end());
        if (data.size() % 2)
            bytes.push_back(0);
    }
    // A size field to fill in later; returns its position.
    std::size_t placeholder()
    {
        u32(0);
        return bytes.size() - 4;
    }
    // The size field at `field` takes the bytes written after it.
    void close(std::size_t field)
    {
        const auto size = static_cast<std::uint32_t>(bytes.size() - field - 4);
        for (int i = 0; i < 4; ++i)
            bytes[field + i] = static_cast<std::uint8_t>(size >> (8 * i));
    }
    std::size_t size() const { return bytes.size(); }
    std::vector<std::uint8_t> bytes;
};

} // namespace detail

// Writes `frame_count` frames played at `fps`: frame i shows pictures[picture_of(i)]
// (8-bit, three channels, all of one size). False when the file cannot be written.
inline bool write(const std::string& path, const std::vector<cv::Mat>& pictures, std::int64_t frame_count, double fps,
                  const std::function<std::size_t(std::int64_t)>& picture_of)
{
    if (pictures.empty() || frame_count < 1 || frame_count > 100000000 || fps <= 0)
        return false;
    std::vector<std::vector<std::uint8_t>> jpegs;
    for (const cv::Mat& picture : pictures) {
        std::vector<std::uint8_t> jpeg;
        if (picture.size() != pictures.front().size() || !cv::imencode(".jpg", picture, jpeg, {cv::IMWRITE_JPEG_QUALITY, 90}))
            return false;
        jpegs.push_back(std::move(jpeg));
    }
    const auto width = static_cast<std::uint32_t>(pictures.front().cols);
    const auto height = static_cast<std::uint32_t>(pictures.front().rows);
    const auto frames = static_cast<std::uint32_t>(frame_count);
    const auto scale = std::uint32_t{1000};
    const auto rate = static_cast<std::uint32_t>(fps * scale + 0.5);

    detail::Bytes b;
    b.tag("RIFF");
    const std::size_t riff = b.placeholder();
    b.tag("AVI ");
    b.tag("LIST");
    const std::size_t hdrl = b.placeholder();
    b.tag("hdrl");
    b.tag("avih");
    b.u32(56);
    b.u32(static_cast<std::uint32_t>(1e6 / fps)); // microseconds per frame
    b.u32(0);
    b.u32(0);
    b.u32(0x10); // AVIF_HASINDEX
    b.u32(frames);
    b.u32(0);
    b.u32(2); // streams
    b.u32(1 << 20);
    b.u32(width);
    b.u32(height);
    for (int i = 0; i < 4; ++i)
        b.u32(0);
    // The pictures.
    b.tag("LIST");
    const std::size_t video = b.placeholder();
    b.tag("strl");
    b.tag("strh");
    b.u32(56);
    b.tag("vids");
    b.tag("MJPG");
    b.u32(0);
    b.u16(0);
    b.u16(0);
    b.u32(0);
    b.u32(scale);
    b.u32(rate);
    b.u32(0);
    b.u32(frames);
    b.u32(1 << 20);
    b.u32(0xffffffff);
    b.u32(0);
    b.u16(0);
    b.u16(0);
    b.u16(width);
    b.u16(height);
    b.tag("strf");
    b.u32(40);
    b.u32(40);
    b.u32(width);
    b.u32(height);
    b.u16(1);
    b.u16(24);
    b.tag("MJPG");
    b.u32(width * height * 3);
    for (int i = 0; i < 4; ++i)
        b.u32(0);
    b.close(video);
    // The silent track: eight samples of 8-bit mono sound at 8 kHz.
    b.tag("LIST");
    const std::size_t audio = b.placeholder();
    b.tag("strl");
    b.tag("strh");
    b.u32(56);
    b.tag("auds");
    b.u32(0);
    b.u32(0);
    b.u16(0);
    b.u16(0);
    b.u32(0);
    b.u32(1);
    b.u32(8000);
    b.u32(0);
    b.u32(8);
    b.u32(8);
    b.u32(0xffffffff);
    b.u32(1);
    for (int i = 0; i < 4; ++i)
        b.u16(0);
    b.tag("strf");
    b.u32(16);
    b.u16(1); // PCM
    b.u16(1);
    b.u32(8000);
    b.u32(8000);
    b.u16(1);
    b.u16(8);
    b.close(audio);
    b.close(hdrl);

    b.tag("LIST");
    const std::size_t movi = b.placeholder();
    b.tag("movi");
    // Each picture twice, then the sound; the index's offsets count from the list's type.
    // FFmpeg takes the first entry of the index to name the first chunk, so the picture of
    // frame 0 comes first.
    const std::size_t movi_type = movi + 4;
    const std::size_t first_picture = picture_of(0);
    if (first_picture >= jpegs.size())
        return false;
    std::vector<std::uint32_t> offsets(2 * jpegs.size());
    for (std::size_t n = 0; n < jpegs.size(); ++n) {
        const std::size_t picture = n == 0 ? first_picture : (n <= first_picture ? n - 1 : n);
        for (std::size_t copy = 0; copy < 2; ++copy) {
            offsets[2 * picture + copy] = static_cast<std::uint32_t>(b.size() - movi_type);
            b.tag("00dc");
            b.u32(static_cast<std::uint32_t>(jpegs[picture].size()));
            b.data(jpegs[picture]);
        }
    }
    const auto sound_offset = static_cast<std::uint32_t>(b.size() - movi_type);
    b.tag("01wb");
    b.u32(8);
    b.data(std::vector<std::uint8_t>(8, 128));
    b.close(movi);

    const std::uint64_t index_size = 16 * (static_cast<std::uint64_t>(frames) + 1);
    const std::uint64_t total = b.size() + 8 + index_size;
    if (total > 0xffffffffULL)
        return false;
    const auto riff_size = static_cast<std::uint32_t>(total - 8);
    for (int i = 0; i < 4; ++i)
        b.bytes[riff + i] = static_cast<std::uint8_t>(riff_size >> (8 * i));

    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    bool written = std::fwrite(b.bytes.data(), 1, b.size(), file) == b.size();
    detail::Bytes index;
    index.tag("idx1");
    index.u32(static_cast<std::uint32_t>(index_size));
    for (std::int64_t i = 0; i < frame_count && written; ++i) {
        const std::size_t picture = picture_of(i);
        if (picture >= jpegs.size()) {
            written = false;
            break;
        }
        const std::size_t chunk = 2 * picture + static_cast<std::size_t>(i % 2);
        index.tag("00dc");
        index.u32(0x10); // a key frame
        index.u32(offsets[chunk]);
        index.u32(static_cast<std::uint32_t>(jpegs[picture].size()));
        if (index.size() >= (1 << 20)) {
            written = std::fwrite(index.bytes.data(), 1, index.size(), file) == index.size();
            index.bytes.clear();
        }
    }
    index.tag("01wb");
    index.u32(0x10);
    index.u32(sound_offset);
    index.u32(8);
    written = written && std::fwrite(index.bytes.data(), 1, index.size(), file) == index.size();
    return std::fclose(file) == 0 && written;
}

// Six pictures of 160 x 120 pixels, picture k all of grey level 40 + 30 k, which the
// index of a video written by writeGreyLevels plays in runs of seven, starting with
// picture 2: frames whose picture tells where they came from.
constexpr int kGreyPictures = 6;
inline double greyLevel(std::size_t picture) { return 40.0 + 30.0 * static_cast<double>(picture); }
inline std::size_t greyPictureOf(std::int64_t frame)
{
    return static_cast<std::size_t>((frame / 7 + 2) % kGreyPictures);
}
// Writes `count` frames of those pictures at 25 frames a second; false when it failed.
inline bool writeGreyLevels(const std::string& path, int count)
{
    std::vector<cv::Mat> pictures;
    for (std::size_t k = 0; k < kGreyPictures; ++k)
        pictures.emplace_back(120, 160, CV_8UC3, cv::Scalar::all(greyLevel(k)));
    return write(path, pictures, count, 25.0, greyPictureOf);
}

} // namespace looped_video
