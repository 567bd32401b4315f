// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "FrameSource.h"

namespace nembra {

// A single picture (PNG, JPEG, BMP or a single-page TIFF): one frame, read when the source
// is opened.
class PictureSource : public IndexedFrameSource {
public:
    // Throws InputError when the picture cannot be read. With a part (MediaInput::part), the
    // picture is decoded as far as the part needs.
    explicit PictureSource(const std::string& path, FramePart part = {});
    std::unique_ptr<FrameSource> reopen() const override;

protected:
    // A copy: the caller may write into what it receives, and a seek back reads it again.
    // With a part, only the part is copied.
    cv::Mat decode(int) override;
    std::string frameName(int) const override { return "the picture"; }

private:
    cv::Mat picture_;
};

} // namespace nembra
