// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace nembra {

// The time table beside a numbered sequence, a TIFF stack or a video, which says when each
// frame was taken. It is a CSV file (commas, quotes as spreadsheets write them) whose first
// line names its columns:
//   - a time column, titled "time" alone or with its unit: "time (s)", "time [ms]",
//     "time_us", ... (s, ms or us; seconds without one), in any letter case;
//   - optionally a "file" column naming each picture of a sequence: every picture then needs
//     its row (rows of other files are ignored); without it the rows are the frames in
//     order, one row per frame.
// The recorder's table of a recording whose camera could not fill every slot
// (capture/FrameTimeTable: "Frame Number,Time (s)", a row per frame) is one of these.
// Its name: for a stack "drop.tif" or a video "Video 1.avi", "drop.times.csv" or
// "Video 1.times.csv" (or "drop.tif.times.csv"); for a sequence "drop_0001.png" ...,
// "drop.times.csv" (the name before the number, without a trailing "_", "-", "." or space),
// else "times.csv" in the sequence's folder.

// The time table of a stack or a video, or nothing when there is none.
std::optional<std::filesystem::path> timeTableBeside(const std::filesystem::path& file);
// The time table of a sequence whose names begin with `prefix`, in `folder`.
std::optional<std::filesystem::path> sequenceTimeTable(const std::filesystem::path& folder, const std::string& prefix);

// The seconds of each frame, read from `table`. `frameFiles` are a sequence's file names in
// frame order (empty for a stack or a video); `frames` is the number of frames the table must
// have a row for, or nothing for a video's table, whose rows are its first frames however
// many there are (the recording may have been cut off before or after its table's last row).
// Throws InputError naming the table's file and the line that is wrong.
std::vector<double> readTimeTable(const std::filesystem::path& table, const std::vector<std::string>& frameFiles,
                                  std::optional<std::size_t> frames);

} // namespace nembra
