// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "FrameSource.h"
#include "TiffFile.h"

namespace nembra {

// A TIFF stack: each page a frame. The file stays open; a page is found through libtiff's
// list of the pages' places, so any page is read without reading those before it. Its
// times come from the time table beside it when there is one (TimeTable.h).
class TiffStackSource : public IndexedFrameSource {
public:
    // Throws InputError for a file that cannot be read as TIFF, or a time table that cannot.
    explicit TiffStackSource(std::string path);
    std::unique_ptr<FrameSource> reopen() const override;

protected:
    cv::Mat decode(int index) override { return tiff_.read(index); }
    std::string frameName(int index) const override { return "page " + std::to_string(index); }

private:
    std::string path_;
    TiffFile tiff_;
};

} // namespace nembra
