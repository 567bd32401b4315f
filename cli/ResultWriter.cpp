// SPDX-License-Identifier: GPL-3.0-or-later
#include "ResultWriter.h"

#include "Json.h"

namespace nembra::cli {

namespace {

constexpr const char* kLineEnd = "\r\n";

std::string joinCsv(const std::vector<std::string>& fields)
{
    std::string line;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i)
            line += ',';
        line += fields[i];
    }
    return line + kLineEnd;
}

std::string pointsJson(const std::array<cv::Point2d, 2>& points)
{
    return "[[" + jsonNumber(points[0].x) + "," + jsonNumber(points[0].y) + "],[" + jsonNumber(points[1].x) + ","
           + jsonNumber(points[1].y) + "]]";
}

} // namespace

std::string csvField(const std::string& text)
{
    if (text.find_first_of(",\"\r\n") == std::string::npos)
        return text;
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

CsvResultWriter::CsvResultWriter(AnalysisType type, bool withFileColumn)
    : type_(type), withFileColumn_(withFileColumn)
{
}

std::vector<std::string> CsvResultWriter::titles(AnalysisType type)
{
    if (type == AnalysisType::Contact)
        return {"Frame Number",
                "Time (s)",
                "Left Angle (\u00B0)",
                "Right Angle (\u00B0)",
                "Average Angle (\u00B0)",
                "Left RMSE",
                "Right RMSE",
                "Left Contact Point (Pixel)",
                "Right Contact Point (Pixel)",
                "Droplet Width (Pixels)"};
    return {"Frame Number", "Time (s)", "Surface Tension (mN/m)", "RMSE", "Drop Volume (\u00B5L)"};
}

std::string CsvResultWriter::add(const std::string& file, const FrameResult& result)
{
    std::vector<CsvNumber> row;
    row.emplace_back(static_cast<long long>(result.frame));
    if (result.wholeTime)
        row.emplace_back(0LL);
    else
        row.emplace_back(result.time);
    const std::size_t columns = titles(type_).size();
    if (type_ == AnalysisType::Contact && result.contact) {
        const ContactAngleResult& c = *result.contact;
        // The flat-drop case (fit type 0) holds its RMSEs and width as whole numbers.
        auto value = [&](double v) -> CsvNumber {
            if (c.fitType == 0)
                return static_cast<long long>(v);
            return v;
        };
        row.emplace_back(c.angle1);
        row.emplace_back(c.angle2);
        row.emplace_back(c.averageAngle);
        row.emplace_back(value(c.leftRmse));
        row.emplace_back(value(c.rightRmse));
        row.emplace_back(c.leftContactPoint);
        row.emplace_back(c.rightContactPoint);
        row.emplace_back(value(c.dropWidth));
    } else if (type_ == AnalysisType::Pendant && result.pendant) {
        const PendantRunResult& p = *result.pendant;
        row.emplace_back(p.surface_tension);
        row.emplace_back(p.rmse);
        row.emplace_back(p.drop_volume);
    }
    row.resize(columns); // a failed frame leaves its value fields empty
    numbers_.push_back(std::move(row));
    files_.push_back(file);
    errors_.push_back(result.error.value_or(""));
    return {};
}

std::string CsvResultWriter::finish()
{
    std::vector<std::string> head = titles(type_);
    if (withFileColumn_)
        head.insert(head.begin(), "File");
    head.emplace_back("Error");
    std::string text = joinCsv(head);
    const auto formatted = formatCsvNumbers(numbers_);
    for (std::size_t i = 0; i < formatted.size(); ++i) {
        std::vector<std::string> fields;
        if (withFileColumn_)
            fields.push_back(csvField(files_[i]));
        fields.insert(fields.end(), formatted[i].begin(), formatted[i].end());
        fields.push_back(csvField(errors_[i]));
        text += joinCsv(fields);
    }
    numbers_.clear();
    files_.clear();
    errors_.clear();
    return text;
}

std::string JsonLinesResultWriter::add(const std::string& file, const FrameResult& result)
{
    JsonObject line;
    line.add("file", file).add("framenum", result.frame);
    if (result.wholeTime)
        line.add("time", 0);
    else
        line.add("time", result.time);
    if (result.contact) {
        const ContactAngleResult& c = *result.contact;
        line.add("angle1", c.angle1)
            .add("angle2", c.angle2)
            .add("average_angle", c.averageAngle)
            .add("left rmse", c.leftRmse)
            .add("right rmse", c.rightRmse)
            .add("fit_type", c.fitType)
            .add("left contact point", c.leftContactPoint)
            .add("right contact point", c.rightContactPoint)
            .add("drop width", c.dropWidth)
            .addRaw("baseintercepts", pointsJson(c.baseintercepts));
    } else if (result.pendant) {
        const PendantRunResult& p = *result.pendant;
        line.add("surface tension", p.surface_tension)
            .add("rmse", p.rmse)
            .add("best rad", p.best_rad)
            .add("best b", p.best_b)
            .add("drop volume", p.drop_volume);
    }
    if (result.error)
        line.add("error", *result.error);
    return line.str() + "\n";
}

std::unique_ptr<ResultWriter> makeResultWriter(OutputFormat format, AnalysisType type, bool withFileColumn)
{
    if (format == OutputFormat::Csv)
        return std::make_unique<CsvResultWriter>(type, withFileColumn);
    return std::make_unique<JsonLinesResultWriter>(type);
}

} // namespace nembra::cli
