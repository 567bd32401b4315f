// SPDX-License-Identifier: GPL-3.0-or-later
#include "PictureSource.h"

#include "ImageFile.h"

namespace nembra {

PictureSource::PictureSource(const std::string& path, FramePart part)
{
    part_ = std::move(part);
    picture_ = readImageFile(path, part_);
    kind_ = MediaKind::Picture;
    frameCount_ = 1;
    intraOnly_ = true;
}

std::unique_ptr<FrameSource> PictureSource::reopen() const
{
    auto copy = std::make_unique<PictureSource>(*this);
    copy->position_ = 0;
    return copy;
}

cv::Mat PictureSource::decode(int)
{
    const cv::Rect whole(0, 0, picture_.cols, picture_.rows);
    const std::optional<cv::Rect> part = part_ ? part_(picture_.size(), picture_.type()) : std::nullopt;
    if (!part || (*part & whole) == whole)
        return picture_.clone();
    cv::Mat copy(picture_.size(), picture_.type());
    picture_(*part & whole).copyTo(copy(*part & whole));
    return copy;
}

} // namespace nembra
