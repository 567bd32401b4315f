// SPDX-License-Identifier: GPL-3.0-or-later
#include "PngFile.h"

#include "ExifOrientation.h"
#include "InputError.h"

#include <libdeflate.h>
#include <png.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace nembra {

namespace {

// What libpng reads from and writes to, and its last error. libpng reports errors by a
// long jump: the functions that set the jump point hold no C++ object that a jump would
// skip the destructor of.
struct Stream {
    std::span<const unsigned char> input;
    std::size_t at = 0;
    std::vector<unsigned char>* output = nullptr;
    char error[200] = "";
};

void onError(png_structp png, png_const_charp message)
{
    auto* stream = static_cast<Stream*>(png_get_error_ptr(png));
    std::snprintf(stream->error, sizeof stream->error, "%s", message);
    png_longjmp(png, 1);
}

void onWarning(png_structp, png_const_charp) {}

void readBytes(png_structp png, png_bytep into, png_size_t count)
{
    auto* stream = static_cast<Stream*>(png_get_io_ptr(png));
    if (count > stream->input.size() - stream->at)
        png_error(png, "the PNG data is cut short");
    std::memcpy(into, stream->input.data() + stream->at, count);
    stream->at += count;
}

void writeBytes(png_structp png, png_bytep from, png_size_t count)
{
    auto* stream = static_cast<Stream*>(png_get_io_ptr(png));
    stream->output->insert(stream->output->end(), from, from + count);
}

void flushNothing(png_structp) {}

struct Header {
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    int bitDepth = 0;
    int colourType = 0;
};

// Reads the header and sets the transformations of OpenCV's PNG reader for a colour
// picture, in its order, leaving a grey picture grey. False when libpng failed.
bool readHeader(png_structp png, png_infop info, Header& header)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_read_info(png, info);
    png_get_IHDR(png, info, &header.width, &header.height, &header.bitDepth, &header.colourType, nullptr, nullptr,
                 nullptr);
    if (header.bitDepth == 16)
        png_set_swap(png); // host order on a little-endian machine
    png_set_strip_alpha(png);
    if (header.colourType == PNG_COLOR_TYPE_PALETTE)
        png_set_palette_to_rgb(png);
    const bool colour = (header.colourType & PNG_COLOR_MASK_COLOR) != 0;
    if (!colour && header.bitDepth < 8)
        png_set_expand_gray_1_2_4_to_8(png);
    if (colour)
        png_set_bgr(png);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    return true;
}

bool readRows(png_structp png, png_infop end, png_bytepp rows)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_read_image(png, rows);
    png_read_end(png, end);
    return true;
}

// The orientation an eXIf chunk before or after the pixels gives.
int orientationOf(png_structp png, png_infop info, png_infop end)
{
    png_uint_32 count = 0;
    png_bytep exif = nullptr;
    if (png_get_valid(png, info, PNG_INFO_eXIf))
        png_get_eXIf_1(png, info, &count, &exif);
    else if (png_get_valid(png, end, PNG_INFO_eXIf))
        png_get_eXIf_1(png, end, &count, &exif);
    return exif && count > 0 ? exifOrientation({exif, count}) : 1;
}

bool writePicture(png_structp png, png_infop info, const cv::Mat& picture, int level, png_bytepp rows)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    const int channels = picture.channels();
    const int type = channels == 1 ? PNG_COLOR_TYPE_GRAY : channels == 3 ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_RGB_ALPHA;
    png_set_IHDR(png, info, static_cast<png_uint_32>(picture.cols), static_cast<png_uint_32>(picture.rows),
                 picture.depth() == CV_16U ? 16 : 8, type, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, level);
    png_write_info(png, info);
    if (channels > 1)
        png_set_bgr(png);
    if (picture.depth() == CV_16U)
        png_set_swap(png);
    png_write_image(png, rows);
    png_write_end(png, info);
    return true;
}

std::uint32_t bigEndian32(const unsigned char* at)
{
    return (std::uint32_t{at[0]} << 24) | (std::uint32_t{at[1]} << 16) | (std::uint32_t{at[2]} << 8) | at[3];
}

// Undoes a row's PNG filter in place, given the row above (zeros for the first), for pixels
// of `Pixel` bytes: written per pixel, so that the bytes of one pixel are worked on together
// while each waits for its left neighbour.
template <std::size_t Pixel>
bool unfilterPixels(int filter, unsigned char* row, const unsigned char* above, std::size_t length)
{
    switch (filter) {
    case 0:
        return true;
    case 1:
        for (std::size_t i = Pixel; i < length; i += Pixel)
            for (std::size_t k = 0; k < Pixel; ++k)
                row[i + k] = static_cast<unsigned char>(row[i + k] + row[i + k - Pixel]);
        return true;
    case 2:
        for (std::size_t i = 0; i < length; ++i)
            row[i] = static_cast<unsigned char>(row[i] + above[i]);
        return true;
    case 3:
        for (std::size_t k = 0; k < Pixel; ++k)
            row[k] = static_cast<unsigned char>(row[k] + (above[k] >> 1));
        for (std::size_t i = Pixel; i < length; i += Pixel)
            for (std::size_t k = 0; k < Pixel; ++k)
                row[i + k] = static_cast<unsigned char>(row[i + k] + ((row[i + k - Pixel] + above[i + k]) >> 1));
        return true;
    case 4:
        // The left and upper-left neighbours of the first pixel are zero: it takes the one above.
        for (std::size_t k = 0; k < Pixel; ++k)
            row[k] = static_cast<unsigned char>(row[k] + above[k]);
        for (std::size_t i = Pixel; i < length; i += Pixel)
            for (std::size_t k = 0; k < Pixel; ++k) {
                const int a = row[i + k - Pixel], b = above[i + k], c = above[i + k - Pixel];
                const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
                const int predicted = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
                row[i + k] = static_cast<unsigned char>(row[i + k] + predicted);
            }
        return true;
    default:
        return false;
    }
}

bool unfilter(int filter, unsigned char* row, const unsigned char* above, std::size_t length, std::size_t pixel)
{
    switch (pixel) {
    case 1:
        return unfilterPixels<1>(filter, row, above, length);
    case 2:
        return unfilterPixels<2>(filter, row, above, length);
    case 3:
        return unfilterPixels<3>(filter, row, above, length);
    case 4:
        return unfilterPixels<4>(filter, row, above, length);
    case 6:
        return unfilterPixels<6>(filter, row, above, length);
    default:
        return unfilterPixels<8>(filter, row, above, length);
    }
}

// The last row at or above `row` that its filter (none, or the left neighbour's) unfilters
// without the rows above it; 0 when there is none. Rows are `stride` bytes, filter byte first.
std::uint32_t chainStart(const unsigned char* raw, std::size_t stride, std::uint32_t row)
{
    for (std::uint32_t y = row; y > 0; --y)
        if (raw[y * stride] <= 1)
            return y;
    return 0;
}

// Inflated bytes past the last ones a partial inflation needs: a deflate stream is inflated
// into a buffer ending this far past them, and libdeflate, which stops with
// LIBDEFLATE_INSUFFICIENT_SPACE before a literal, a match (at most 258 bytes) or a stored
// block (at most 65,535 bytes) that would not fit, has then written every byte before the
// one it stopped at.
constexpr std::size_t kInflateSlack = 65535 + 258 + 1;

// The common pictures (8 or 16 bits of grey, grey and alpha, colour or colour and alpha, not
// interlaced, no EXIF data) inflated by libdeflate, two to three times as fast as zlib through
// libpng, and unfiltered here: the same pixels, since PNG is lossless. Nothing for any other
// picture, and for anything libpng might refuse (a checksum, a filter, data of the wrong
// length), which libpng then reads and judges itself.
//
// With a part, the rows are inflated down to the part's last row only, and unfiltered only up
// to its right edge, from the last row above it whose filter needs no row above (every filter
// reads only pixels to the left and above); only the part is converted. The data below the
// part is then not inflated, so damage there goes unnoticed (the chunks' checksums are still
// checked).
std::optional<cv::Mat> decodeCommonPng(std::span<const unsigned char> bytes, const FramePart& part)
{
    if (bytes.size() < 8 + 25)
        return std::nullopt;
    std::size_t at = 8;
    std::vector<unsigned char> compressed;
    compressed.reserve(bytes.size());
    std::uint32_t width = 0, height = 0;
    int depth = 0, type = -1;
    bool ended = false;
    while (!ended && at + 12 <= bytes.size()) {
        const std::uint32_t length = bigEndian32(bytes.data() + at);
        if (length > bytes.size() - at - 12)
            return std::nullopt;
        const unsigned char* name = bytes.data() + at + 4;
        const unsigned char* data = name + 4;
        if (libdeflate_crc32(0, name, length + 4) != bigEndian32(data + length))
            return std::nullopt;
        const std::string chunk(reinterpret_cast<const char*>(name), 4);
        if (at == 8) {
            if (chunk != "IHDR" || length != 13 || data[10] != 0 || data[11] != 0 || data[12] != 0)
                return std::nullopt; // not first, or another compression, filtering or interlacing
            width = bigEndian32(data);
            height = bigEndian32(data + 4);
            depth = data[8];
            type = data[9];
        } else if (chunk == "IDAT") {
            compressed.insert(compressed.end(), data, data + length);
        } else if (chunk == "IEND") {
            ended = true;
        } else if (chunk == "eXIf" || chunk == "PLTE") {
            return std::nullopt;
        }
        at += 12 + length;
    }
    const int channels = type == 0 ? 1 : type == 4 ? 2 : type == 2 ? 3 : type == 6 ? 4 : 0;
    if (!ended || channels == 0 || (depth != 8 && depth != 16) || width == 0 || height == 0 || width > 0x7fffffff
        || height > 0x7fffffff)
        return std::nullopt;
    const std::size_t sample = depth / 8, pixel = sample * static_cast<std::size_t>(channels);
    const std::size_t rowLength = pixel * width, stride = rowLength + 1;

    // Grey (its alpha dropped) or blue-green-red (from red-green-blue, alpha dropped), samples
    // of 16 bits from their big-endian bytes.
    const int out = channels <= 2 ? 1 : 3;
    cv::Mat picture(static_cast<int>(height), static_cast<int>(width), CV_MAKETYPE(depth == 16 ? CV_16U : CV_8U, out));
    cv::Rect wanted(0, 0, picture.cols, picture.rows);
    if (part)
        if (const auto asked = part(picture.size(), picture.type()); asked && !asked->empty())
            wanted &= *asked;
    if (wanted.empty())
        wanted = cv::Rect(0, 0, picture.cols, picture.rows);

    const std::size_t whole = stride * height;
    const std::size_t needed = stride * static_cast<std::size_t>(wanted.y + wanted.height);
    const std::size_t size = needed + kInflateSlack < whole ? needed + kInflateSlack : whole;
    const auto raw = std::make_unique_for_overwrite<unsigned char[]>(size);
    const std::unique_ptr<libdeflate_decompressor, void (*)(libdeflate_decompressor*)> inflater(
        libdeflate_alloc_decompressor(), libdeflate_free_decompressor);
    if (!inflater)
        return std::nullopt;
    const libdeflate_result inflated =
        libdeflate_zlib_decompress(inflater.get(), compressed.data(), compressed.size(), raw.get(), size, nullptr);
    if (inflated != (size < whole ? LIBDEFLATE_INSUFFICIENT_SPACE : LIBDEFLATE_SUCCESS))
        return std::nullopt;

    const std::size_t prefix = pixel * static_cast<std::size_t>(wanted.x + wanted.width);
    const auto last = static_cast<std::uint32_t>(wanted.y + wanted.height - 1);
    const std::vector<unsigned char> zeros(rowLength, 0);
    for (std::uint32_t y = chainStart(raw.get(), stride, static_cast<std::uint32_t>(wanted.y)); y <= last; ++y) {
        unsigned char* row = raw.get() + y * stride + 1;
        const unsigned char* above = y == 0 ? zeros.data() : row - stride;
        if (!unfilter(row[-1], row, above, prefix, pixel))
            return std::nullopt;
    }
    for (int y = wanted.y; y <= static_cast<int>(last); ++y) {
        const unsigned char* row = raw.get() + static_cast<std::size_t>(y) * stride + 1 + pixel * wanted.x;
        if (depth == 8) {
            uchar* to = picture.ptr<uchar>(y, wanted.x);
            for (int x = 0; x < wanted.width; ++x, row += pixel, to += out)
                if (out == 1)
                    to[0] = row[0];
                else
                    to[0] = row[2], to[1] = row[1], to[2] = row[0];
        } else {
            std::uint16_t* to = picture.ptr<std::uint16_t>(y, wanted.x);
            const auto at16 = [&](int c) { return static_cast<std::uint16_t>((row[2 * c] << 8) | row[2 * c + 1]); };
            for (int x = 0; x < wanted.width; ++x, row += pixel, to += out)
                if (out == 1)
                    to[0] = at16(0);
                else
                    to[0] = at16(2), to[1] = at16(1), to[2] = at16(0);
        }
    }
    return picture;
}

} // namespace

cv::Mat decodePng(std::span<const unsigned char> bytes, const FramePart& part)
{
    if (auto picture = decodeCommonPng(bytes, part))
        return std::move(*picture);

    Stream stream;
    stream.input = bytes;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &stream, onError, onWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    png_infop end = info ? png_create_info_struct(png) : nullptr;
    struct Release {
        png_structp& png;
        png_infop& info;
        png_infop& end;
        ~Release() { png_destroy_read_struct(&png, &info, &end); }
    } release{png, info, end};
    if (!end)
        throw InputError("the PNG reader cannot be set up");
    png_set_read_fn(png, &stream, readBytes);

    Header header;
    if (!readHeader(png, info, header))
        throw InputError(std::string("the PNG data is damaged: ") + stream.error);
    const bool grey = (header.colourType & PNG_COLOR_MASK_COLOR) == 0;
    cv::Mat picture(static_cast<int>(header.height), static_cast<int>(header.width),
                    CV_MAKETYPE(header.bitDepth == 16 ? CV_16U : CV_8U, grey ? 1 : 3));
    if (png_get_rowbytes(png, info) != picture.cols * picture.elemSize())
        throw InputError("the PNG data is damaged: unexpected row size");
    std::vector<png_bytep> rows(static_cast<std::size_t>(picture.rows));
    for (int y = 0; y < picture.rows; ++y)
        rows[static_cast<std::size_t>(y)] = picture.ptr(y);
    if (!readRows(png, end, rows.data()))
        throw InputError(std::string("the PNG data is damaged: ") + stream.error);
    applyExifOrientation(picture, orientationOf(png, info, end));
    return picture;
}

std::vector<unsigned char> encodePng(const cv::Mat& picture, int level)
{
    if (picture.empty() || (picture.depth() != CV_8U && picture.depth() != CV_16U)
        || (picture.channels() != 1 && picture.channels() != 3 && picture.channels() != 4))
        throw std::runtime_error("only 8- and 16-bit pictures of 1, 3 or 4 channels are written as PNG");
    std::vector<unsigned char> output;
    Stream stream;
    stream.output = &output;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &stream, onError, onWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    struct Release {
        png_structp& png;
        png_infop& info;
        ~Release() { png_destroy_write_struct(&png, &info); }
    } release{png, info};
    if (!info)
        throw std::runtime_error("the PNG writer cannot be set up");
    png_set_write_fn(png, &stream, writeBytes, flushNothing);
    std::vector<png_bytep> rows(static_cast<std::size_t>(picture.rows));
    for (int y = 0; y < picture.rows; ++y)
        rows[static_cast<std::size_t>(y)] = const_cast<png_bytep>(picture.ptr(y));
    if (!writePicture(png, info, picture, level, rows.data()))
        throw std::runtime_error(std::string("PNG encoding failed: ") + stream.error);
    return output;
}

} // namespace nembra
