// SPDX-License-Identifier: GPL-3.0-or-later
#include "TiffStackSource.h"

#include "TimeTable.h"

namespace nembra {

TiffStackSource::TiffStackSource(std::string path) : path_(std::move(path)), tiff_(path_)
{
    kind_ = MediaKind::TiffStack;
    frameCount_ = tiff_.pages();
    intraOnly_ = true;
    if (frameCount_ <= 1)
        return; // a picture, as the caller reads it
    notes_.push_back(std::to_string(frameCount_) + " pages");
    if (const auto table = timeTableBeside(path_)) {
        times_ = FrameTimes::listed(readTimeTable(*table, {}, static_cast<std::size_t>(frameCount_)));
        notes_.push_back("times from " + table->filename().string());
    } else {
        needsFrameRate_ = true;
    }
}

std::unique_ptr<FrameSource> TiffStackSource::reopen() const
{
    auto copy = std::make_unique<TiffStackSource>(path_);
    if (times_.known() || !needsFrameRate_) {
        copy->times_ = times_;
        copy->needsFrameRate_ = false;
    }
    return copy;
}

} // namespace nembra
