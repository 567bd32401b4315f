// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "AnalyseOptions.h"
#include "FrameAnalysis.h"

#include "NumberFormat.h"

#include <memory>
#include <string>
#include <vector>

namespace nembra::cli {

// Turns frame results, given in output order, into the text of the output table.
class ResultWriter {
public:
    virtual ~ResultWriter() = default;
    // Text to write now for this frame (may be empty when the format must see every row first).
    virtual std::string add(const std::string& file, const FrameResult& result) = 0;
    // Text to write after the last frame.
    virtual std::string finish() = 0;
};

// The application's analysis CSV (titles, number writing, CR LF) with a last column
// "Error", and a first column "File" when `withFileColumn`. Held until finish(): whether
// whole numbers get a decimal part depends on the whole table.
class CsvResultWriter : public ResultWriter {
public:
    CsvResultWriter(AnalysisType type, bool withFileColumn);
    std::string add(const std::string& file, const FrameResult& result) override;
    std::string finish() override;

    static std::vector<std::string> titles(AnalysisType type);

private:
    AnalysisType type_;
    bool withFileColumn_;
    std::vector<std::vector<CsvNumber>> numbers_;
    std::vector<std::string> files_;
    std::vector<std::string> errors_;
};

// One JSON object per frame and line, written as soon as the frame is measured.
class JsonLinesResultWriter : public ResultWriter {
public:
    explicit JsonLinesResultWriter(AnalysisType type) : type_(type) {}
    std::string add(const std::string& file, const FrameResult& result) override;
    std::string finish() override { return {}; }

private:
    AnalysisType type_;
};

std::unique_ptr<ResultWriter> makeResultWriter(OutputFormat format, AnalysisType type, bool withFileColumn);

// A CSV field, quoted only when it holds a comma, a double quote or a line break.
std::string csvField(const std::string& text);

} // namespace nembra::cli
