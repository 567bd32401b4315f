// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <opencv2/core.hpp>

#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace nembra {

// True when the bytes begin as a TIFF (or BigTIFF) file does.
bool isTiff(std::span<const unsigned char> head);

// The pages of a TIFF file, read with libtiff: the number of pages and each page's size from
// its directory before any pixel is decoded, and a page's pixels as the program's pictures
// are held: grey or blue-green-red, 8-bit, or 16-bit for pages of more than 8 bits (grey pages
// of 9 to 15 bits are scaled to the 16-bit range). Pages above kMaxPicturePixels are refused
// before they are decoded, and libtiff allocates no single buffer beyond a bound, whatever a
// damaged header claims. Every failure is an InputError whose text says why.
//
// Threading: one reader belongs to one thread at a time; readers of the same file on several
// threads are independent (libtiff's messages go to each reader, not to a global handler).
class TiffFile {
public:
    // Opens a file. Throws InputError when it cannot be read as a TIFF file.
    explicit TiffFile(const std::string& path);
    // Reads a TIFF file held in memory; the bytes must outlive the reader.
    explicit TiffFile(std::span<const unsigned char> bytes);
    ~TiffFile();
    TiffFile(const TiffFile&) = delete;
    TiffFile& operator=(const TiffFile&) = delete;

    int pages() const { return pages_; }

    struct Page {
        int width = 0;
        int height = 0;
        int bitsPerSample = 0;
        int samplesPerPixel = 0;
    };
    // The directory of a page (0 .. pages() - 1).
    Page page(int index);
    // The pixels of a page.
    cv::Mat read(int index);

private:
    struct Handle;
    void select(int index);

    std::unique_ptr<Handle> handle_;
    int pages_ = 0;
};

} // namespace nembra
