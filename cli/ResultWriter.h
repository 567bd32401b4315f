// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "AnalyseOptions.h"
#include "AnalysisTable.h"
#include "FrameAnalysis.h"

#include "NumberFormat.h"

#include <cstddef>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace nembra::cli {

// Turns frame results, given in output order, into the text of the output table. Memory
// does not grow with the number of frames.
class ResultWriter {
public:
    using Output = std::function<void(std::string_view text)>;
    virtual ~ResultWriter() = default;
    // One frame of input `file` (an index into the input list); may write at once.
    virtual void add(std::size_t file, const FrameResult& result, const Output& out) = 0;
    // Writes what remains after the last frame.
    virtual void finish(const Output& out) = 0;
};

// The application's analysis CSV (titles, number writing, CR LF) with a last column
// "Error", and a first column "File" when there is more than one input. Whether whole
// numbers get a decimal part depends on the whole table, so the rows are kept in a
// temporary file (a few dozen bytes a frame, none in memory) and written by finish().
class CsvResultWriter : public ResultWriter {
public:
    // Throws OutputError when the temporary file cannot be made. `fileColumn` asks for the
    // column "File" also with one input; `wholeNumbersWhole` writes whole numbers without a
    // decimal part whatever the table holds, so that tables can be joined later and written
    // as one (nembra-ca merge).
    CsvResultWriter(AnalysisType type, std::vector<std::string> files, bool fileColumn = false,
                    bool wholeNumbersWhole = false);
    ~CsvResultWriter() override;
    void add(std::size_t file, const FrameResult& result, const Output& out) override;
    void finish(const Output& out) override;

private:
    AnalysisType type_;
    std::vector<std::string> files_;
    std::FILE* spool_ = nullptr;
    bool anyEmpty_ = false;
    bool fileColumn_ = false;
    bool wholeNumbersWhole_ = false;
};

// One JSON object per frame and line, written as soon as the frame is measured.
class JsonLinesResultWriter : public ResultWriter {
public:
    explicit JsonLinesResultWriter(std::vector<std::string> files) : files_(std::move(files)) {}
    void add(std::size_t file, const FrameResult& result, const Output& out) override;
    void finish(const Output&) override {}

private:
    std::vector<std::string> files_;
};

std::unique_ptr<ResultWriter> makeResultWriter(OutputFormat format, AnalysisType type, std::vector<std::string> files);

} // namespace nembra::cli
