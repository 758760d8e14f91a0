/*
 * Builds vocabulary JSON as strings and turns loaded results into plain standard containers that a
 * test can compare. The entry builders write Type first and append the other members through
 * member(), and vocabulary() joins finished entries into one array. value() prepares a telemetry
 * item, while names() and groupEntries() flatten results in their stored order.
 */
#pragma once

#include "base/Vector.h"
#include "model/Telemetry.h"
#include "settings/Filestr.h"
#include "voice/Voice.h"

#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

// Vocabulary texts for tests: one JSON object per entry, one entry per line.
namespace voicetest {

// Adds the quotes without escaping, so a quote or backslash inside the text would reach the JSON
// as it is.
inline std::string quoted(const std::string& text)
{
    return "\"" + text + "\"";
}

// The leading comma means a member can only follow another one, which is why the entry builders
// open with Type.
inline std::string member(const std::string& key, const std::string& text)
{
    return ", " + quoted(key) + ": " + quoted(text);
}

inline std::string member(const std::string& key, long long value)
{
    return ", " + quoted(key) + ": " + std::to_string(value);
}

// A general entry; extra holds further members, each starting with ", ".
inline std::string general(const std::string& groups, const std::string& extra = "")
{
    return "{\"Type\": 0" + member("Groups", groups) + extra + "}";
}

inline std::string number(long long from, long long to, long long minus, const std::string& file,
                          const std::string& gender = "11", const std::string& opt = "")
{
    std::string out = "{\"Type\": 1" + member("From", from) + member("To", to) + member("Minus", minus) +
                      member("File", file) + member("Gender", gender);
    // An empty opt leaves the member out altogether instead of writing an empty string.
    if (!opt.empty())
        out += member("Opt", opt);
    return out + "}";
}

inline std::string unit(const std::string& text, long long from, long long to, const std::string& file,
                        const std::string& gender = "1", const std::string& opt = "")
{
    std::string out = "{\"Type\": 3" + member("Unit", text) + member("From", from) + member("To", to) +
                      member("File", file) + member("Gender", gender);
    if (!opt.empty())
        out += member("Opt", opt);
    return out + "}";
}

inline std::string label(const std::string& text, const std::string& file)
{
    return "{\"Type\": 2" + member("Label", text) + member("File", file) + "}";
}

inline std::string translation(const std::string& text, const std::string& trans)
{
    return "{\"Type\": 4" + member("Label", text) + member("Trans", trans) + "}";
}

inline std::string vocabulary(const std::vector<std::string>& entries)
{
    std::string out = "[\n";
    // The last entry gets no comma, since JSON forbids one there. With no entries the result is
    // just the two brackets on separate lines.
    for (size_t i = 0; i < entries.size(); ++i)
        out += entries[i] + (i + 1 < entries.size() ? ",\n" : "\n");
    return out + "]\n";
}

inline Telemetry value(const char* labelText, const char* unitText, unsigned char decimals, int raw)
{
    Telemetry item;
    // Copies at most one character fewer than the field holds, so a longer label is cut and the
    // last byte stays as Telemetry's construction left it.
    std::strncpy(item.label, labelText, sizeof item.label - 1);
    std::strncpy(item.unit, unitText, sizeof item.unit - 1);
    item.decimals = decimals;
    item.value = raw;
    return item;
}

inline std::vector<std::string> names(const Vector<Filestr>& files)
{
    std::vector<std::string> out;
    for (const Filestr& file : files)
        out.push_back(file.name);
    return out;
}

inline std::vector<std::pair<int, std::string>> groupEntries(const Voice& voice)
{
    std::vector<std::pair<int, std::string>> out;
    for (const VoiceGroupItem& item : voice.groupList)
        out.push_back({item.code, item.file});
    return out;
}

} // namespace voicetest
