// SPDX-License-Identifier: GPL-3.0-or-later
#include "ImageSequenceSource.h"

#include "ImageFile.h"
#include "TimeTable.h"

#include <limits>

namespace nembra {

ImageSequenceSource::ImageSequenceSource(NumberedSequence sequence) : sequence_(std::move(sequence))
{
    if (sequence_.files.empty())
        throw InputError("the sequence has no pictures");
    if (sequence_.files.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        throw InputError("the sequence has too many pictures");
    kind_ = MediaKind::ImageSequence;
    frameCount_ = static_cast<int>(sequence_.files.size());
    intraOnly_ = true;
    frameNumbers_ = sequence_.numbers;
    const std::filesystem::path folder = sequence_.files.front().parent_path();
    notes_.push_back(std::to_string(frameCount_) + " numbered pictures, " + sequence_.files.front().filename().string()
                     + " to " + sequence_.files.back().filename().string());
    for (const std::string& gap : sequence_.gaps())
        warnings_.push_back(gap);
    if (!sequence_.unnumbered.empty())
        warnings_.push_back(std::to_string(sequence_.unnumbered.size()) + " pictures without a number left out ("
                         + sequence_.unnumbered.front() + (sequence_.unnumbered.size() > 1 ? ", ..." : "") + ")");
    if (const auto table = sequenceTimeTable(folder, sequence_.prefix)) {
        std::vector<std::string> names;
        names.reserve(sequence_.files.size());
        for (const auto& file : sequence_.files)
            names.push_back(file.filename().string());
        times_ = FrameTimes::listed(readTimeTable(*table, names, sequence_.files.size()));
        notes_.push_back("times from " + table->filename().string());
    } else {
        needsFrameRate_ = true;
    }
}

std::unique_ptr<FrameSource> ImageSequenceSource::reopen() const
{
    auto copy = std::make_unique<ImageSequenceSource>(*this);
    copy->position_ = 0;
    return copy;
}

cv::Mat ImageSequenceSource::decode(int index)
{
    return readImageFile(sequence_.files[static_cast<std::size_t>(index)].string(), part_);
}

std::string ImageSequenceSource::frameName(int index) const
{
    return sequence_.files[static_cast<std::size_t>(index)].filename().string();
}

} // namespace nembra
