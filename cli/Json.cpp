// SPDX-License-Identifier: GPL-3.0-or-later
#include "Json.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace nembra::cli {

// Builds JSON text by appending to a string, with no tree in between. JsonObject starts with an
// open brace, and each add method writes the key through key() and then its value; str() supplies
// the closing brace on a copy, so more members can follow. Keys are not checked for duplicates.
std::string jsonNumber(double value)
{
    if (!std::isfinite(value))
        return "null";
    // Ample room: the shortest form of a double takes at most 24 characters.
    char buffer[64];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    return std::string(buffer, end);
}

std::string jsonString(std::string_view text)
{
    std::string out = "\"";
    for (const char c : text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
                out += escaped;
            } else {
                out += c;
            }
        }
    }
    return out + "\"";
}

void JsonObject::key(std::string_view name)
{
    // The opening brace is one character, so a longer text already holds a member and needs a
    // comma.
    if (text_.size() > 1)
        text_ += ",";
    text_ += jsonString(name);
    text_ += ":";
}

JsonObject& JsonObject::add(std::string_view name, double value)
{
    key(name);
    text_ += jsonNumber(value);
    return *this;
}

JsonObject& JsonObject::add(std::string_view name, long long value)
{
    key(name);
    text_ += std::to_string(value);
    return *this;
}

JsonObject& JsonObject::add(std::string_view name, std::string_view value)
{
    key(name);
    text_ += jsonString(value);
    return *this;
}

JsonObject& JsonObject::addNull(std::string_view name)
{
    key(name);
    text_ += "null";
    return *this;
}

JsonObject& JsonObject::addRaw(std::string_view name, std::string_view json)
{
    key(name);
    text_ += json;
    return *this;
}

} // namespace nembra::cli
