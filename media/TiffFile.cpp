// SPDX-License-Identifier: GPL-3.0-or-later
#include "TiffFile.h"

#include "ImageFile.h"
#include "InputError.h"

#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

namespace nembra {

namespace {

// No single buffer libtiff allocates may be larger: a page under the pixel limit needs at
// most 100 million pixels of 4 samples of 16 bits in one strip.
constexpr tmsize_t kLargestAllocation = tmsize_t{800} << 20;

// A TIFF file held in memory, read through libtiff's client functions.
struct Memory {
    std::span<const unsigned char> bytes;
    toff_t at = 0;
};

tmsize_t memoryRead(thandle_t handle, void* buffer, tmsize_t size)
{
    auto* memory = static_cast<Memory*>(handle);
    if (memory->at >= memory->bytes.size() || size <= 0)
        return 0;
    const auto count = static_cast<tmsize_t>(
        std::min<toff_t>(static_cast<toff_t>(size), memory->bytes.size() - memory->at));
    std::memcpy(buffer, memory->bytes.data() + memory->at, static_cast<std::size_t>(count));
    memory->at += static_cast<toff_t>(count);
    return count;
}

tmsize_t memoryWrite(thandle_t, void*, tmsize_t) { return 0; }

toff_t memorySeek(thandle_t handle, toff_t offset, int whence)
{
    auto* memory = static_cast<Memory*>(handle);
    if (whence == SEEK_CUR)
        offset += memory->at;
    else if (whence == SEEK_END)
        offset += memory->bytes.size();
    memory->at = offset;
    return offset;
}

int memoryClose(thandle_t) { return 0; }

toff_t memorySize(thandle_t handle) { return static_cast<Memory*>(handle)->bytes.size(); }

int memoryMap(thandle_t, void**, toff_t*) { return 0; }

void memoryUnmap(thandle_t, void*, toff_t) {}

// A 16-bit TIFF page's samples are in host order once libtiff has decoded them; samples of
// other widths are packed, most significant bit first.
unsigned sampleAt(const unsigned char* row, std::size_t index, int bits)
{
    if (bits == 8)
        return row[index];
    if (bits == 16) {
        std::uint16_t value;
        std::memcpy(&value, row + 2 * index, 2);
        return value;
    }
    const std::size_t first = index * static_cast<std::size_t>(bits);
    unsigned value = 0;
    for (int b = 0; b < bits; ++b) {
        const std::size_t bit = first + static_cast<std::size_t>(b);
        value = (value << 1) | ((row[bit / 8] >> (7 - bit % 8)) & 1u);
    }
    return value;
}

} // namespace

bool isTiff(std::span<const unsigned char> head)
{
    if (head.size() < 4)
        return false;
    const bool little = head[0] == 'I' && head[1] == 'I' && (head[2] == 42 || head[2] == 43) && head[3] == 0;
    const bool big = head[0] == 'M' && head[1] == 'M' && head[2] == 0 && (head[3] == 42 || head[3] == 43);
    return little || big;
}

struct TiffFile::Handle {
    TIFF* tiff = nullptr;
    Memory memory;
    std::string lastError;

    ~Handle()
    {
        if (tiff)
            TIFFClose(tiff);
    }

    // libtiff's error text for the failure at hand.
    [[noreturn]] void fail(const std::string& what) const
    {
        throw InputError(lastError.empty() ? what : what + ": " + lastError);
    }

    static int error(TIFF*, void* user, const char*, const char* format, va_list arguments)
    {
        char text[256];
        std::vsnprintf(text, sizeof text, format, arguments);
        static_cast<Handle*>(user)->lastError = text;
        return 1; // handled: the global handler stays silent
    }
    static int warning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

    // The options every reader opens with: its own message handlers and the allocation bound.
    struct Options {
        TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
        explicit Options(Handle* handle)
        {
            TIFFOpenOptionsSetMaxSingleMemAlloc(options, kLargestAllocation);
            TIFFOpenOptionsSetErrorHandlerExtR(options, &Handle::error, handle);
            TIFFOpenOptionsSetWarningHandlerExtR(options, &Handle::warning, handle);
        }
        ~Options() { TIFFOpenOptionsFree(options); }
    };
};

TiffFile::TiffFile(const std::string& path) : handle_(std::make_unique<Handle>())
{
    const Handle::Options options(handle_.get());
    handle_->tiff = TIFFOpenExt(path.c_str(), "r", options.options);
    if (!handle_->tiff)
        handle_->fail("not a readable TIFF file");
    pages_ = static_cast<int>(TIFFNumberOfDirectories(handle_->tiff));
    if (pages_ < 1)
        handle_->fail("the TIFF file holds no page");
}

TiffFile::TiffFile(std::span<const unsigned char> bytes) : handle_(std::make_unique<Handle>())
{
    handle_->memory.bytes = bytes;
    const Handle::Options options(handle_.get());
    // "m": no memory mapping of what is in memory already.
    handle_->tiff = TIFFClientOpenExt("memory", "rm", &handle_->memory, memoryRead, memoryWrite, memorySeek,
                                      memoryClose, memorySize, memoryMap, memoryUnmap, options.options);
    if (!handle_->tiff)
        handle_->fail("not a readable TIFF file");
    pages_ = static_cast<int>(TIFFNumberOfDirectories(handle_->tiff));
    if (pages_ < 1)
        handle_->fail("the TIFF file holds no page");
}

TiffFile::~TiffFile() = default;

void TiffFile::select(int index)
{
    if (index < 0 || index >= pages_)
        throw InputError("the TIFF file has no page " + std::to_string(index));
    handle_->lastError.clear();
    const int current = static_cast<int>(TIFFCurrentDirectory(handle_->tiff));
    if (current == index)
        return;
    // The next page is read on from this one; any other is found through libtiff's list of
    // the pages' places.
    if (index == current + 1 && TIFFReadDirectory(handle_->tiff))
        return;
    if (!TIFFSetDirectory(handle_->tiff, static_cast<tdir_t>(index)))
        handle_->fail("page " + std::to_string(index) + " of the TIFF file cannot be read");
}

TiffFile::Page TiffFile::page(int index)
{
    select(index);
    TIFF* tiff = handle_->tiff;
    std::uint32_t width = 0, height = 0;
    std::uint16_t bits = 1, samples = 1;
    if (!TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width) || !TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height)
        || width == 0 || height == 0 || width > 0x7fffffffu || height > 0x7fffffffu)
        throw InputError("the TIFF page's size is missing or damaged");
    TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
    return {static_cast<int>(width), static_cast<int>(height), bits, samples};
}

cv::Mat TiffFile::read(int index)
{
    const Page size = page(index);
    checkPixelLimit(size.width, size.height, pages_ > 1 ? "page " + std::to_string(index) + " is" : "the picture is");
    TIFF* tiff = handle_->tiff;
    std::uint16_t photometric = 0, planar = PLANARCONFIG_CONTIG, format = SAMPLEFORMAT_UINT;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLEFORMAT, &format);
    if (!TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric))
        photometric = size.samplesPerPixel >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
    if (format != SAMPLEFORMAT_UINT)
        throw InputError("TIFF pages of floating-point or signed samples are not read");

    const bool grey = photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE;
    const bool rgb = photometric == PHOTOMETRIC_RGB && size.samplesPerPixel >= 3;
    const bool direct = (grey || rgb) && size.bitsPerSample >= 8 && size.bitsPerSample <= 16
                        && (planar == PLANARCONFIG_CONTIG || size.samplesPerPixel == 1);
    if (!direct) {
        // Palettes, bilevel and YCbCr pages and the like: libtiff's own conversion to 8-bit
        // colour.
        char message[1024] = "";
        if (!TIFFRGBAImageOK(tiff, message))
            throw InputError(std::string("the TIFF page cannot be read: ") + message);
        std::vector<std::uint32_t> raster(static_cast<std::size_t>(size.width) * static_cast<std::size_t>(size.height));
        if (!TIFFReadRGBAImageOriented(tiff, static_cast<std::uint32_t>(size.width),
                                       static_cast<std::uint32_t>(size.height), raster.data(), ORIENTATION_TOPLEFT, 0))
            handle_->fail("the TIFF page's data is damaged or cut short");
        cv::Mat picture(size.height, size.width, CV_8UC3);
        for (int y = 0; y < size.height; ++y) {
            auto* out = picture.ptr<cv::Vec3b>(y);
            const std::uint32_t* in = raster.data() + static_cast<std::size_t>(y) * size.width;
            for (int x = 0; x < size.width; ++x)
                out[x] = cv::Vec3b(static_cast<uchar>(TIFFGetB(in[x])), static_cast<uchar>(TIFFGetG(in[x])),
                                   static_cast<uchar>(TIFFGetR(in[x])));
        }
        return picture;
    }

    // Grey or colour samples of 8 to 16 bits: decoded by libtiff, unpacked here.
    const int bits = size.bitsPerSample;
    const int channels = grey ? 1 : 3;
    const unsigned largest = (1u << bits) - 1u;
    const bool invert = photometric == PHOTOMETRIC_MINISWHITE;
    cv::Mat picture(size.height, size.width, CV_MAKETYPE(bits == 8 ? CV_8U : CV_16U, channels));
    // Puts `count` pixels of a decoded row, from column x on, into picture row y.
    const auto unpack = [&](const unsigned char* row, int y, int x, int count) {
        for (int i = 0; i < count; ++i) {
            for (int c = 0; c < channels; ++c) {
                unsigned value = sampleAt(row, static_cast<std::size_t>(i) * size.samplesPerPixel + c, bits);
                if (invert)
                    value = largest - value;
                // Blue-green-red, as OpenCV's decoders give colour.
                const int at = (x + i) * channels + (channels - 1 - c);
                if (bits == 8)
                    picture.ptr<uchar>(y)[at] = static_cast<uchar>(value);
                else if (bits == 16)
                    picture.ptr<std::uint16_t>(y)[at] = static_cast<std::uint16_t>(value);
                else // 9 to 15 bits: the full 16-bit range, rounded
                    picture.ptr<std::uint16_t>(y)[at] =
                        static_cast<std::uint16_t>((value * 65535u + largest / 2) / largest);
            }
        }
    };

    if (TIFFIsTiled(tiff)) {
        std::uint32_t tileWidth = 0, tileHeight = 0;
        TIFFGetField(tiff, TIFFTAG_TILEWIDTH, &tileWidth);
        TIFFGetField(tiff, TIFFTAG_TILELENGTH, &tileHeight);
        const tmsize_t tileBytes = TIFFTileSize(tiff);
        const tmsize_t rowBytes = TIFFTileRowSize(tiff);
        if (tileWidth == 0 || tileHeight == 0 || tileBytes <= 0 || tileBytes > kLargestAllocation)
            throw InputError("the TIFF page's tiles are damaged");
        std::vector<unsigned char> tile(static_cast<std::size_t>(tileBytes));
        for (std::uint32_t ty = 0; ty < static_cast<std::uint32_t>(size.height); ty += tileHeight)
            for (std::uint32_t tx = 0; tx < static_cast<std::uint32_t>(size.width); tx += tileWidth) {
                if (TIFFReadEncodedTile(tiff, TIFFComputeTile(tiff, tx, ty, 0, 0), tile.data(), tileBytes) < 0)
                    handle_->fail("the TIFF page's data is damaged or cut short");
                const int rows = static_cast<int>(std::min<std::uint32_t>(tileHeight, size.height - ty));
                const int columns = static_cast<int>(std::min<std::uint32_t>(tileWidth, size.width - tx));
                for (int r = 0; r < rows; ++r)
                    unpack(tile.data() + r * rowBytes, static_cast<int>(ty) + r, static_cast<int>(tx), columns);
            }
        return picture;
    }

    std::uint32_t rowsPerStrip = 0;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
    rowsPerStrip = std::clamp<std::uint32_t>(rowsPerStrip, 1, static_cast<std::uint32_t>(size.height));
    const tmsize_t rowBytes = TIFFScanlineSize(tiff);
    const tmsize_t stripBytes = TIFFStripSize(tiff);
    if (rowBytes <= 0 || stripBytes <= 0 || stripBytes > kLargestAllocation)
        throw InputError("the TIFF page's strips are damaged");
    std::vector<unsigned char> strip(static_cast<std::size_t>(stripBytes));
    for (std::uint32_t y = 0; y < static_cast<std::uint32_t>(size.height); y += rowsPerStrip) {
        const int rows = static_cast<int>(std::min<std::uint32_t>(rowsPerStrip, size.height - y));
        const tmsize_t got = TIFFReadEncodedStrip(tiff, TIFFComputeStrip(tiff, y, 0), strip.data(), stripBytes);
        if (got < rowBytes * rows)
            handle_->fail("the TIFF page's data is damaged or cut short");
        for (int r = 0; r < rows; ++r)
            unpack(strip.data() + r * rowBytes, static_cast<int>(y) + r, 0, size.width);
    }
    return picture;
}

} // namespace nembra
