// SPDX-License-Identifier: GPL-3.0-or-later
#include "JpegFile.h"

#include "ExifOrientation.h"
#include "InputError.h"

#include <csetjmp>
#include <cstdio>
// jpeglib.h needs size_t and FILE declared before it.
#include <jpeglib.h>

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <string>

namespace nembra {

namespace {

// libjpeg reports errors through its error manager; this one keeps the message and jumps
// back. The functions that set the jump point hold no C++ object a jump would skip.
struct ErrorManager {
    jpeg_error_mgr library;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX] = "";
};

void onError(j_common_ptr info)
{
    auto* errors = reinterpret_cast<ErrorManager*>(info->err);
    info->err->format_message(info, errors->message);
    std::longjmp(errors->jump, 1);
}

void onMessage(j_common_ptr, int) {}

// Makes `errors` the error manager of a compression or decompression object.
template <typename Info>
void reportTo(ErrorManager& errors, Info& info)
{
    info.err = jpeg_std_error(&errors.library);
    errors.library.error_exit = onError;
    errors.library.emit_message = onMessage;
}

bool readHeader(jpeg_decompress_struct& info, ErrorManager& errors, std::span<const unsigned char> bytes)
{
    if (setjmp(errors.jump))
        return false;
    jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_save_markers(&info, JPEG_APP0 + 1, 0xffff);
    jpeg_read_header(&info, TRUE);
    if (info.num_components == 1)
        info.out_color_space = JCS_GRAYSCALE;
    else if (info.num_components == 4)
        info.out_color_space = JCS_CMYK;
    else
        info.out_color_space = JCS_EXT_BGR;
    jpeg_start_decompress(&info);
    return true;
}

bool readRows(jpeg_decompress_struct& info, ErrorManager& errors, JSAMPROW* rows)
{
    if (setjmp(errors.jump))
        return false;
    while (info.output_scanline < info.output_height) {
        JSAMPROW* at = rows + info.output_scanline;
        jpeg_read_scanlines(&info, at, info.output_height - info.output_scanline);
    }
    jpeg_finish_decompress(&info);
    return true;
}

// Rows and columns decoded around a part: the smooth upsampling of 4:2:0 and 4:2:2 pictures
// reads the chroma of the neighbouring pixels, and libjpeg's partial decoding may treat the
// edges of what it decodes as the picture's edges. A margin of two of the largest blocks
// (16 x 16 pixels at most) keeps the part's pixels those of the whole picture.
constexpr int kJpegMarginBlocks = 2;

// Only the rows and columns about `wanted`: the columns through libjpeg-turbo's cropping (from
// a block boundary), the rows above skipped, the decoding stopped after the last row needed.
// Each row is written into its place in `rows`. The rest of the picture is left as it is.
bool readPart(jpeg_decompress_struct& info, ErrorManager& errors, JSAMPROW* rows, const cv::Rect& wanted,
              int channels)
{
    if (setjmp(errors.jump))
        return false;
    const int blockWidth = info.max_h_samp_factor * DCTSIZE, blockHeight = info.max_v_samp_factor * DCTSIZE;
    const int width = static_cast<int>(info.output_width), height = static_cast<int>(info.output_height);
    const int left = std::max(0, wanted.x - kJpegMarginBlocks * blockWidth);
    const int right = std::min(width, wanted.x + wanted.width + kJpegMarginBlocks * blockWidth);
    const int top = std::max(0, wanted.y - kJpegMarginBlocks * blockHeight);
    const int bottom = std::min(height, wanted.y + wanted.height + kJpegMarginBlocks * blockHeight);
    auto offset = static_cast<JDIMENSION>(left);
    auto cropped = static_cast<JDIMENSION>(right - left);
    if (left > 0 || right < width)
        jpeg_crop_scanline(&info, &offset, &cropped); // moves the offset left to a block boundary
    if (top > 0)
        jpeg_skip_scanlines(&info, static_cast<JDIMENSION>(top));
    while (info.output_scanline < static_cast<JDIMENSION>(bottom)) {
        JSAMPROW row = rows[info.output_scanline] + static_cast<std::size_t>(offset) * channels;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_abort_decompress(&info);
    return true;
}

// OpenCV's conversion of the CMYK samples libjpeg gives.
cv::Mat cmykToBgr(const cv::Mat& cmyk)
{
    cv::Mat bgr(cmyk.size(), CV_8UC3);
    for (int y = 0; y < cmyk.rows; ++y) {
        const uchar* in = cmyk.ptr<uchar>(y);
        uchar* out = bgr.ptr<uchar>(y);
        for (int x = 0; x < cmyk.cols; ++x, in += 4, out += 3) {
            const int k = in[3];
            out[2] = static_cast<uchar>(k - ((255 - in[0]) * k >> 8));
            out[1] = static_cast<uchar>(k - ((255 - in[1]) * k >> 8));
            out[0] = static_cast<uchar>(k - ((255 - in[2]) * k >> 8));
        }
    }
    return bgr;
}

// The orientation in the first APP1 segment, read past its six-byte "Exif" name.
int orientationOf(const jpeg_decompress_struct& info)
{
    for (jpeg_saved_marker_ptr marker = info.marker_list; marker; marker = marker->next)
        if (marker->marker == JPEG_APP0 + 1) {
            constexpr unsigned kName = 6;
            return marker->data_length > kName
                       ? exifOrientation({marker->data + kName, marker->data_length - kName})
                       : 1;
        }
    return 1;
}

bool writeRows(jpeg_compress_struct& info, ErrorManager& errors, const cv::Mat& picture, int quality,
               unsigned char** output, unsigned long* size)
{
    if (setjmp(errors.jump))
        return false;
    jpeg_mem_dest(&info, output, size);
    info.image_width = static_cast<JDIMENSION>(picture.cols);
    info.image_height = static_cast<JDIMENSION>(picture.rows);
    info.input_components = 3;
    info.in_color_space = JCS_EXT_BGR;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(picture.ptr<uchar>(static_cast<int>(info.next_scanline)));
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    return true;
}

} // namespace

cv::Mat decodeJpeg(std::span<const unsigned char> bytes, const FramePart& part)
{
    jpeg_decompress_struct info{};
    ErrorManager errors;
    reportTo(errors, info);
    jpeg_create_decompress(&info);
    struct Release {
        jpeg_decompress_struct& info;
        ~Release() { jpeg_destroy_decompress(&info); }
    } release{info};

    if (!readHeader(info, errors, bytes))
        throw InputError(std::string("the JPEG data is damaged: ") + errors.message);
    // The saved segments go with the decompression's memory when it finishes.
    const int orientation = orientationOf(info);
    cv::Mat picture(static_cast<int>(info.output_height), static_cast<int>(info.output_width),
                    CV_8UC(info.output_components));
    std::vector<JSAMPROW> rows(static_cast<std::size_t>(picture.rows));
    for (int y = 0; y < picture.rows; ++y)
        rows[static_cast<std::size_t>(y)] = picture.ptr<uchar>(y);
    // A part of a grey or colour picture that is not turned: only what it needs is decoded.
    std::optional<cv::Rect> wanted;
    if (part && orientation == 1 && picture.channels() != 4)
        wanted = part(picture.size(), picture.type());
    if (wanted && !wanted->empty() && *wanted != cv::Rect(0, 0, picture.cols, picture.rows)) {
        if (!readPart(info, errors, rows.data(), *wanted & cv::Rect(0, 0, picture.cols, picture.rows),
                      picture.channels()))
            throw InputError(std::string("the JPEG data is damaged: ") + errors.message);
        return picture;
    }
    if (!readRows(info, errors, rows.data()))
        throw InputError(std::string("the JPEG data is damaged: ") + errors.message);
    if (picture.channels() == 4)
        picture = cmykToBgr(picture);
    applyExifOrientation(picture, orientation);
    return picture;
}

std::vector<unsigned char> encodeJpeg(const cv::Mat& picture, int quality)
{
    if (picture.empty() || picture.type() != CV_8UC3)
        throw std::runtime_error("only 8-bit colour pictures are written as JPEG");
    jpeg_compress_struct info{};
    ErrorManager errors;
    reportTo(errors, info);
    jpeg_create_compress(&info);
    unsigned char* output = nullptr;
    unsigned long size = 0;
    struct Release {
        jpeg_compress_struct& info;
        unsigned char*& output;
        ~Release()
        {
            jpeg_destroy_compress(&info);
            std::free(output);
        }
    } release{info, output};
    if (!writeRows(info, errors, picture, quality, &output, &size))
        throw std::runtime_error(std::string("JPEG encoding failed: ") + errors.message);
    return std::vector<unsigned char>(output, output + size);
}

} // namespace nembra
