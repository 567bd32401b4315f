// SPDX-License-Identifier: GPL-3.0-or-later
#include "PictureSource.h"

#include "ImageFile.h"

namespace nembra {

PictureSource::PictureSource(std::string path) : path_(std::move(path))
{
    picture_ = readImageFile(path_);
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

} // namespace nembra
