// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "FrameSource.h"
#include "NumberedSequence.h"

namespace nembra {

// A numbered image sequence: each picture a frame, in the order of the numbers. Its times
// come from the time table beside it when there is one (TimeTable.h), else from the frame
// rate the front end gives; a gap in the numbering is one of its notes.
class ImageSequenceSource : public IndexedFrameSource {
public:
    // Throws InputError for a time table that cannot be read.
    explicit ImageSequenceSource(NumberedSequence sequence);
    std::unique_ptr<FrameSource> reopen() const override;

protected:
    cv::Mat decode(int index) override;
    std::string frameName(int index) const override;

private:
    NumberedSequence sequence_;
};

} // namespace nembra
