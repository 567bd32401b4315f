// SPDX-License-Identifier: GPL-3.0-or-later
#include "ImageFile.h"

#include "EngineError.h"

#include <opencv2/imgcodecs.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

namespace nembra {

namespace {

namespace fs = std::filesystem;

// A picture file this large cannot hold a picture under the pixel limit worth reading.
constexpr std::uintmax_t kMaxPictureFileBytes = 1ull << 30;

bool isPng(std::span<const unsigned char> bytes)
{
    static constexpr unsigned char signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    return bytes.size() >= sizeof signature && std::equal(std::begin(signature), std::end(signature), bytes.begin());
}

bool isJpeg(std::span<const unsigned char> bytes)
{
    return bytes.size() >= 3 && bytes[0] == 0xff && bytes[1] == 0xd8 && bytes[2] == 0xff;
}

std::uint32_t bigEndian(std::span<const unsigned char> bytes, std::size_t at, int count)
{
    std::uint32_t value = 0;
    for (int i = 0; i < count; ++i)
        value = (value << 8) | bytes[at + i];
    return value;
}

std::optional<cv::Size> sizeOf(std::uint32_t width, std::uint32_t height)
{
    // Dimensions beyond int are nonsense for any picture; report them as the limit's worth.
    constexpr std::uint32_t most = 0x7fffffff;
    return cv::Size(static_cast<int>(std::min(width, most)), static_cast<int>(std::min(height, most)));
}

std::optional<cv::Size> pngSize(std::span<const unsigned char> bytes)
{
    // Signature (8), chunk length (4), "IHDR" (4), width (4), height (4).
    if (bytes.size() < 24 || std::memcmp(bytes.data() + 12, "IHDR", 4) != 0)
        return std::nullopt;
    return sizeOf(bigEndian(bytes, 16, 4), bigEndian(bytes, 20, 4));
}

// Start-of-frame markers: C0 to CF except DHT (C4), JPG (C8) and DAC (CC).
bool isStartOfFrame(unsigned char marker)
{
    return marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
}

std::optional<cv::Size> jpegSize(std::span<const unsigned char> bytes)
{
    std::size_t at = 2; // after SOI
    while (at + 4 <= bytes.size()) {
        if (bytes[at] != 0xff)
            return std::nullopt;
        const unsigned char marker = bytes[at + 1];
        if (marker == 0xff) { // fill byte
            ++at;
            continue;
        }
        if (marker == 0xd8 || marker == 0x01 || (marker >= 0xd0 && marker <= 0xd7)) { // no length
            at += 2;
            continue;
        }
        if (marker == 0xd9 || marker == 0xda) // end of image or start of scan before any frame
            return std::nullopt;
        const std::size_t length = bigEndian(bytes, at + 2, 2);
        if (length < 2)
            return std::nullopt;
        if (isStartOfFrame(marker)) {
            // Length (2), precision (1), height (2), width (2).
            if (length < 7 || at + 9 > bytes.size())
                return std::nullopt;
            return sizeOf(bigEndian(bytes, at + 7, 2), bigEndian(bytes, at + 5, 2));
        }
        at += 2 + length;
    }
    return std::nullopt;
}

// The end-of-image marker FF D9 somewhere after the first start-of-scan marker FF DA.
// Cameras may append data after it, so it need not be the last two bytes.
bool jpegHasEnd(std::span<const unsigned char> bytes)
{
    const unsigned char startOfScan[] = {0xff, 0xda};
    const unsigned char endOfImage[] = {0xff, 0xd9};
    const auto scan = std::search(bytes.begin(), bytes.end(), std::begin(startOfScan), std::end(startOfScan));
    if (scan == bytes.end())
        return false;
    return std::search(scan, bytes.end(), std::begin(endOfImage), std::end(endOfImage)) != bytes.end();
}

// Every chunk of a PNG lies within the file, up to the IEND chunk that closes it. A cut-off
// file fails this, and so does a damaged length field: the PNG library would allocate what
// such a field claims (up to 2 GiB) before finding the data missing.
bool pngChunksIntact(std::span<const unsigned char> bytes)
{
    std::size_t at = 8; // after the signature
    while (at + 12 <= bytes.size()) {
        const std::size_t length = bigEndian(bytes, at, 4);
        if (length > bytes.size() - at - 12)
            return false;
        if (std::memcmp(bytes.data() + at + 4, "IEND", 4) == 0)
            return true;
        at += 12 + length;
    }
    return false;
}

} // namespace

std::optional<cv::Size> pictureSize(std::span<const unsigned char> bytes)
{
    if (isPng(bytes))
        return pngSize(bytes);
    if (isJpeg(bytes))
        return jpegSize(bytes);
    return std::nullopt;
}

cv::Mat decodePicture(std::span<const unsigned char> bytes)
{
    if (bytes.empty())
        throw EngineError("is empty");
    const bool jpeg = isJpeg(bytes);
    if (!jpeg && !isPng(bytes))
        throw EngineError("not a PNG or JPEG picture");
    const auto size = pictureSize(bytes);
    if (!size || size->width <= 0 || size->height <= 0)
        throw EngineError("the picture's header is damaged");
    const std::int64_t pixels = static_cast<std::int64_t>(size->width) * size->height;
    if (pixels > kMaxPicturePixels)
        throw EngineError("the picture is " + std::to_string(size->width) + " x " + std::to_string(size->height)
                          + " pixels, more than the " + std::to_string(kMaxPicturePixels / 1'000'000)
                          + " megapixels that are read");
    if (jpeg && !jpegHasEnd(bytes))
        throw EngineError("the JPEG data is cut short");
    if (!jpeg && !pngChunksIntact(bytes))
        throw EngineError("the PNG data is cut short");

    cv::Mat picture;
    try {
        // imdecode takes a matrix header over the bytes; it does not write to them.
        const cv::Mat buffer(1, static_cast<int>(bytes.size()), CV_8UC1, const_cast<unsigned char*>(bytes.data()));
        picture = cv::imdecode(buffer, cv::IMREAD_COLOR);
    } catch (const cv::Exception&) {
        picture.release();
    }
    if (picture.empty())
        throw EngineError("the picture data is damaged and cannot be decoded");
    return picture;
}

void checkReadableFile(const std::string& path)
{
    std::error_code error;
    const auto status = fs::status(path, error);
    if (!fs::exists(status))
        throw EngineError("no such file");
    if (fs::is_directory(status))
        throw EngineError("is a folder");
    if (!fs::is_regular_file(status))
        throw EngineError("not a regular file");
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        throw EngineError(std::strerror(errno));
    std::fclose(file);
    if (fs::file_size(path, error) == 0 && !error)
        throw EngineError("is empty");
}

cv::Mat readImageFile(const std::string& path)
{
    checkReadableFile(path);
    std::error_code error;
    const std::uintmax_t size = fs::file_size(path, error);
    if (error)
        throw EngineError(error.message());
    if (size > kMaxPictureFileBytes)
        throw EngineError("the file is larger than 1 GiB, too large for a picture");
    std::vector<unsigned char> bytes(static_cast<std::size_t>(size));
    std::ifstream in(path, std::ios::binary);
    if (!in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size())))
        throw EngineError("reading the file failed");
    return decodePicture(bytes);
}

} // namespace nembra
