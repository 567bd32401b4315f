// SPDX-License-Identifier: GPL-3.0-or-later
#include "PngFile.h"

#include "ExifOrientation.h"
#include "InputError.h"

#include <png.h>

#include <cstring>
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

} // namespace

cv::Mat decodePng(std::span<const unsigned char> bytes)
{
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
