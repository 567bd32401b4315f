// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nembra {

// What an input is once it has been opened.
enum class MediaKind {
    Picture,       // one frame: a PNG, JPEG, BMP or single-page TIFF picture
    ImageSequence, // numbered pictures of one folder, a frame each
    TiffStack,     // a TIFF file of several pages, a frame each
    Video,         // a file FFmpeg reads (AVI, MP4, ..., Phantom .cine)
};

// How the files of an extension are read: as pictures (a picture alone, a frame of a
// numbered sequence or, for TIFF, a stack of pages) or as videos.
enum class FileFamily { Picture, Video };

struct FileType {
    std::string_view extension; // lower case, with its dot
    FileFamily family;
};

// The one table of the files the program reads: the open dialog's filter, the inputs the
// command line takes and the refusal of anything else all come from it.
const std::vector<FileType>& fileTypes();

// The type of a path by its extension, in any letter case; none for any other file.
std::optional<FileType> fileTypeOf(const std::string& path);

// The open dialog's filters, separated by ";;": all accepted files first ("Video and image
// files (*.avi *.AVI ...)"), then pictures, videos and all files. Each extension is given in
// lower and upper case, for the dialogs that match names case-sensitively.
std::string openDialogFilter();

// ".avi, .mp4, ..., .tiff": the accepted extensions (of one family, or all), for messages and
// help texts.
std::string acceptedExtensions(std::optional<FileFamily> family = std::nullopt);

// Why a file of another type is refused: "not an accepted file type (.avi, ...)".
std::string notAcceptedReason();

} // namespace nembra
