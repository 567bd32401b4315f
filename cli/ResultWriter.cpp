// SPDX-License-Identifier: GPL-3.0-or-later
#include "ResultWriter.h"

#include "CommandLine.h"
#include "ExperimentClass.h"
#include "Json.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

namespace nembra::cli {

namespace {

// Writes frame results as CSV or as JSON lines behind one interface, with makeResultWriter()
// choosing between them. The CSV writer's add() packs each row into a temporary file with
// spoolRow(), and finish() reads the rows back with readSpooled() once it is known whether any
// field was empty, which decides how whole numbers look. The JSON writer has no such dependence
// and passes its line on at once. add() must therefore be called for all frames before finish(),
// which closes the temporary file.
std::string pointsJson(const std::array<cv::Point2d, 2>& points)
{
    return "[[" + jsonNumber(points[0].x) + "," + jsonNumber(points[0].y) + "],[" + jsonNumber(points[1].x) + ","
           + jsonNumber(points[1].y) + "]]";
}

// The spool's record of a row: file index, field count, each field as a tag (0 empty,
// 1 whole, 2 real) and its 8 bytes, then the error text's length and bytes.
void spoolRow(std::FILE* spool, std::uint32_t file, const std::vector<CsvNumber>& row, const std::string& error)
{
    // Built in memory first, so that a row costs one write and one check. Numbers keep the
    // machine's own size and byte order, which is enough because the same process reads them back.
    std::string record;
    const auto put = [&](const void* data, std::size_t size) { record.append(static_cast<const char*>(data), size); };
    put(&file, sizeof file);
    // One byte, so a row can hold at most 255 fields.
    const auto count = static_cast<std::uint8_t>(row.size());
    put(&count, 1);
    for (const CsvNumber& field : row) {
        // The tag is the variant's index, so reordering the alternatives of CsvNumber would break
        // readSpooled(). An empty field stores its tag alone, with no value bytes.
        const auto tag = static_cast<std::uint8_t>(field.index());
        put(&tag, 1);
        if (const auto* whole = std::get_if<long long>(&field))
            put(whole, sizeof *whole);
        else if (const auto* real = std::get_if<double>(&field))
            put(real, sizeof *real);
    }
    const auto length = static_cast<std::uint32_t>(error.size());
    put(&length, sizeof length);
    record += error;
    if (std::fwrite(record.data(), 1, record.size(), spool) != record.size())
        throw OutputError(std::string("cannot keep the table in a temporary file: ") + std::strerror(errno));
}

// Must read exactly the order and sizes spoolRow() writes. The row and error passed in are
// overwritten, so the caller can reuse them from row to row.
bool readSpooled(std::FILE* spool, std::uint32_t& file, std::vector<CsvNumber>& row, std::string& error)
{
    const auto get = [&](void* data, std::size_t size) {
        if (std::fread(data, 1, size, spool) != size)
            throw OutputError("the table's temporary file was cut short");
    };
    // Read without get(), because running out of bytes here is the normal end of the table;
    // anywhere later in a record it is an error.
    if (std::fread(&file, 1, sizeof file, spool) != sizeof file)
        return false;
    std::uint8_t count = 0;
    get(&count, 1);
    // Resets all fields to empty, so tag 0 needs no branch below and nothing of the previous row
    // remains.
    row.assign(count, CsvNumber{});
    for (CsvNumber& field : row) {
        std::uint8_t tag = 0;
        get(&tag, 1);
        if (tag == 1) {
            long long whole = 0;
            get(&whole, sizeof whole);
            field = whole;
        } else if (tag == 2) {
            double real = 0.0;
            get(&real, sizeof real);
            field = real;
        }
    }
    std::uint32_t length = 0;
    get(&length, sizeof length);
    // Also clears the previous row's text when the length is 0.
    error.resize(length);
    if (length)
        get(error.data(), length);
    return true;
}

// Which measurement produced a frame's values: "S", "R", or "-" for a frame without values.
std::string methodLetter(const FrameResult& result)
{
    const std::optional<MeasurementMethod> method = result.contact ? std::optional(result.contact->method)
        : result.pendant                                           ? std::optional(result.pendant->method)
                                                                   : std::nullopt;
    if (!method)
        return "-";
    return *method == MeasurementMethod::Refined ? "R" : "S";
}

// The way back from methodLetter(); "-" and any other letter give an empty method.
std::string methodFromLetter(char letter)
{
    if (letter == 'R')
        return methodName(MeasurementMethod::Refined);
    if (letter == 'S')
        return methodName(MeasurementMethod::Standard);
    return "";
}

} // namespace

// The temporary file is opened in the initialiser list and checked in the body. It has no name to
// clean up: the system removes it when it is closed.
CsvResultWriter::CsvResultWriter(AnalysisType type, std::vector<std::string> files, bool fileColumn,
                                 bool wholeNumbersWhole)
    : type_(type),
      files_(std::move(files)),
      spool_(std::tmpfile()),
      fileColumn_(fileColumn),
      wholeNumbersWhole_(wholeNumbersWhole)
{
    if (!spool_)
        throw OutputError(std::string("cannot create a temporary file for the table: ") + std::strerror(errno));
}

// finish() closes the file and clears the pointer, so this closes it only when finish() was not
// called or threw before that.
CsvResultWriter::~CsvResultWriter()
{
    if (spool_)
        std::fclose(spool_);
}

void CsvResultWriter::add(std::size_t file, const FrameResult& result, const Output&)
{
    const std::vector<CsvNumber> row = tableNumbers(type_, result);
    anyEmpty_ = anyEmpty_ || hasEmptyLeadingField(type_, row);
    // The method's name and the error text share the spool's text field: one letter, then the text.
    spoolRow(spool_, static_cast<std::uint32_t>(file), row, methodLetter(result) + result.error.value_or(""));
}

void CsvResultWriter::finish(const Output& out)
{
    const bool withFileColumn = fileColumn_ || files_.size() > 1;
    std::vector<std::string> head = tableTitles(type_);
    if (withFileColumn)
        head.insert(head.begin(), "File");
    head.emplace_back("Error");
    out(csvLine(head));
    if (std::fflush(spool_) != 0 || std::fseek(spool_, 0, SEEK_SET) != 0)
        throw OutputError(std::string("cannot read the table's temporary file back: ") + std::strerror(errno));
    std::uint32_t file = 0;
    std::vector<CsvNumber> row;
    std::string error;
    while (readSpooled(spool_, file, row, error)) {
        std::vector<std::string> fields;
        if (withFileColumn)
            fields.push_back(files_.at(file));
        std::vector<std::string> numbers = formatCsvRow(row, anyEmpty_ || wholeNumbersWhole_);
        // The frame number is a whole number whatever the table holds.
        numbers.front() = std::to_string(std::get<long long>(row.front()));
        for (std::string& field :
             tableFields(type_, std::move(numbers), methodFromLetter(error.empty() ? '-' : error[0])))
            fields.push_back(std::move(field));
        fields.push_back(error.empty() ? error : error.substr(1));
        out(csvLine(fields));
    }
    std::fclose(spool_);
    spool_ = nullptr;
}

void JsonLinesResultWriter::add(std::size_t file, const FrameResult& result, const Output& out)
{
    JsonObject line;
    line.add("file", files_.at(file)).add("framenum", result.frame);
    if (const auto* whole = std::get_if<std::int64_t>(&result.time))
        line.add("time", static_cast<long long>(*whole));
    else
        line.add("time", std::get<double>(result.time));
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
            .addRaw("baseintercepts", pointsJson(c.baseintercepts))
            .add("method", std::string(methodName(c.method)));
        for (const auto& [key, value] : refinedContactNumbers(c))
            if (value)
                line.add(key, toDouble(*value));
    } else if (result.pendant) {
        const PendantRunResult& p = *result.pendant;
        line.add("surface tension", p.surface_tension)
            .add("rmse", p.rmse)
            .add("best rad", p.best_rad)
            .add("best b", p.best_b)
            .add("drop volume", p.drop_volume)
            .add("method", std::string(methodName(p.method)));
        if (p.surface_tension_uncertainty)
            line.add("surface tension uncertainty", *p.surface_tension_uncertainty);
    }
    if (result.error)
        line.add("error", *result.error);
    out(line.str() + "\n");
}

// The CSV writer gets its defaults here: a file column just for several inputs, and whole numbers
// written as the table's contents decide.
std::unique_ptr<ResultWriter> makeResultWriter(OutputFormat format, AnalysisType type, std::vector<std::string> files)
{
    if (format == OutputFormat::Csv)
        return std::make_unique<CsvResultWriter>(type, std::move(files));
    return std::make_unique<JsonLinesResultWriter>(std::move(files));
}

} // namespace nembra::cli
