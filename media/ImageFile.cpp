// SPDX-License-Identifier: GPL-3.0-or-later
#include "ImageFile.h"

#include "BmpFile.h"
#include "InputError.h"
#include "JpegFile.h"
#include "PngFile.h"
#include "TiffFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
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

bool isBmp(std::span<const unsigned char> bytes)
{
    return bytes.size() >= 2 && bytes[0] == 'B' && bytes[1] == 'M';
}

std::uint32_t littleEndian(std::span<const unsigned char> bytes, std::size_t at, int count)
{
    std::uint32_t value = 0;
    for (int i = count - 1; i >= 0; --i)
        value = (value << 8) | bytes[at + i];
    return value;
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

// The bitmap header after the 14-byte file header: the old 12-byte core header (16-bit
// sizes) or a 40-byte or longer info header (32-bit sizes, a negative height for rows stored
// top-down).
struct BmpHeader {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t dataOffset = 0;
    int bitsPerPixel = 0;
    std::uint32_t compression = 0;
};

std::optional<BmpHeader> bmpHeader(std::span<const unsigned char> bytes)
{
    if (bytes.size() < 26)
        return std::nullopt;
    BmpHeader header;
    header.dataOffset = littleEndian(bytes, 10, 4);
    const std::uint32_t size = littleEndian(bytes, 14, 4);
    if (size == 12) {
        header.width = littleEndian(bytes, 18, 2);
        header.height = littleEndian(bytes, 20, 2);
        header.bitsPerPixel = static_cast<int>(littleEndian(bytes, 24, 2));
        return header;
    }
    if (size < 40 || bytes.size() < 34)
        return std::nullopt;
    const auto width = static_cast<std::int32_t>(littleEndian(bytes, 18, 4));
    const auto height = static_cast<std::int32_t>(littleEndian(bytes, 22, 4));
    if (width <= 0 || height == 0 || height == std::numeric_limits<std::int32_t>::min())
        return std::nullopt;
    header.width = static_cast<std::uint32_t>(width);
    header.height = static_cast<std::uint32_t>(height < 0 ? -height : height);
    header.bitsPerPixel = static_cast<int>(littleEndian(bytes, 28, 2));
    header.compression = littleEndian(bytes, 30, 4);
    return header;
}

// An uncompressed bitmap's rows (each padded to 4 bytes) all lie within the file.
bool bmpRowsIntact(std::span<const unsigned char> bytes, const BmpHeader& header)
{
    constexpr std::uint32_t kUncompressed = 0, kBitFields = 3;
    if (header.compression != kUncompressed && header.compression != kBitFields)
        return true; // run-length data ends where it says, which the decoder checks
    const std::uint64_t rowBytes = (static_cast<std::uint64_t>(header.width) * header.bitsPerPixel + 31) / 32 * 4;
    return header.dataOffset + rowBytes * header.height <= bytes.size();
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

// The first page of a TIFF picture held in memory, or nothing when it cannot be read.
std::optional<TiffFile::Page> tiffFirstPage(std::span<const unsigned char> bytes)
{
    try {
        TiffFile tiff(bytes);
        return tiff.page(0);
    } catch (const InputError&) {
        return std::nullopt;
    }
}

} // namespace

void checkPixelLimit(std::int64_t width, std::int64_t height, const std::string& subject)
{
    if (width * height > kMaxPicturePixels)
        throw InputError(subject + " " + std::to_string(width) + " x " + std::to_string(height)
                         + " pixels, more than the " + std::to_string(kMaxPicturePixels / 1'000'000)
                         + " megapixels that are read");
}

std::optional<cv::Size> pictureSize(std::span<const unsigned char> bytes)
{
    if (isPng(bytes))
        return pngSize(bytes);
    if (isJpeg(bytes))
        return jpegSize(bytes);
    if (isBmp(bytes)) {
        const auto header = bmpHeader(bytes);
        if (!header)
            return std::nullopt;
        return sizeOf(header->width, header->height);
    }
    if (isTiff(bytes)) {
        const auto page = tiffFirstPage(bytes);
        if (!page)
            return std::nullopt;
        return cv::Size(page->width, page->height);
    }
    return std::nullopt;
}

cv::Mat decodePicture(std::span<const unsigned char> bytes, const FramePart& part)
{
    if (bytes.empty())
        throw InputError("is empty");
    if (isTiff(bytes)) {
        TiffFile tiff(bytes);
        return tiff.read(0);
    }
    const bool jpeg = isJpeg(bytes);
    const bool bmp = isBmp(bytes);
    if (!jpeg && !bmp && !isPng(bytes))
        throw InputError("not a PNG, JPEG, BMP or TIFF picture");
    const auto size = pictureSize(bytes);
    if (!size || size->width <= 0 || size->height <= 0)
        throw InputError("the picture's header is damaged");
    checkPixelLimit(size->width, size->height, "the picture is");
    if (jpeg && !jpegHasEnd(bytes))
        throw InputError("the JPEG data is cut short");
    if (bmp && !bmpRowsIntact(bytes, *bmpHeader(bytes)))
        throw InputError("the BMP data is cut short");
    if (!jpeg && !bmp && !pngChunksIntact(bytes))
        throw InputError("the PNG data is cut short");

    // The picture libraries' own faults (allocations above all) count as damage too.
    try {
        if (jpeg)
            return decodeJpeg(bytes, part);
        if (bmp)
            return decodeBmp(bytes);
        return decodePng(bytes, part);
    } catch (const InputError&) {
        throw;
    } catch (const std::exception&) {
        throw InputError("the picture data is damaged and cannot be decoded");
    }
}

void checkReadableFile(const std::string& path)
{
    std::error_code error;
    const auto status = fs::status(path, error);
    if (!fs::exists(status))
        throw InputError("no such file");
    if (fs::is_directory(status))
        throw InputError("is a folder");
    if (!fs::is_regular_file(status))
        throw InputError("not a regular file");
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        throw InputError(std::strerror(errno));
    std::fclose(file);
    if (fs::file_size(path, error) == 0 && !error)
        throw InputError("is empty");
}

cv::Mat readImageFile(const std::string& path, const FramePart& part)
{
    checkReadableFile(path);
    std::error_code error;
    const std::uintmax_t size = fs::file_size(path, error);
    if (error)
        throw InputError(error.message());
    if (size > kMaxPictureFileBytes)
        throw InputError("the file is larger than 1 GiB, too large for a picture");
    std::vector<unsigned char> bytes(static_cast<std::size_t>(size));
    std::ifstream in(path, std::ios::binary);
    if (!in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size())))
        throw InputError("reading the file failed");
    return decodePicture(bytes, part);
}

} // namespace nembra
