/*
 * Turns JSON Lines into jobs whose options are spelled as command-line words. ReadManifest splits
 * the input and numbers the jobs; ReadJob fills one from its object, with Word, Text and Time
 * checking the types of the values they read. A bad field is thrown as a LineError and ends up in
 * that job's error, so one bad line does not stop the rest. Paths, the id and cut times skip the
 * words and go into fields of their own.
 */
#include "cli/batch/Manifest.h"

#include <cstdio>
#include <map>
#include <optional>

#include "cli/Arguments.h"

namespace cli {

namespace {

// Why a line is no job.
struct LineError {
    std::string why;
};

// A number or a text as a command line gives it.
std::string Word(const std::string& field, const Json& value) {
    if (value.is_string()) return value.get<std::string>();
    if (value.is_number_integer()) return value.dump();
    if (value.is_number_float()) {
        // %.10g drops trailing zeros: 192.0 becomes "192" and 2.5 stays "2.5".
        char text[40];
        std::snprintf(text, sizeof text, "%.10g", value.get<double>());
        return text;
    }
    throw LineError{"\"" + field + "\" takes a number or a text"};
}

std::string Text(const std::string& field, const Json& value) {
    if (!value.is_string()) throw LineError{"\"" + field + "\" takes a text"};
    return value.get<std::string>();
}

// A time of a cut, as --from and --to take it.
double Time(const std::string& field, const Json& value) {
    // Going through Word lets the number 90 and the text "1:30" reach ParseTime alike, both
    // meaning 90 seconds.
    const std::string text = Word(field, value);
    if (const std::optional<double> seconds = ParseTime(text)) return *seconds;
    throw LineError{"\"" + field + "\" needs a time as seconds (90, 2.5) or [[h:]m:]s[.frac] (1:30.5), not '" + text +
                    "'"};
}

// The option that each field of a line stands for, and how its value is read.
enum class Kind { Text, Number, Flag };
const std::map<std::string, std::pair<const char*, Kind>>& Fields() {
    // "to" here is the format, an alias of "type"; a cut's end is "to_time", kept in job.to.
    static const std::map<std::string, std::pair<const char*, Kind>> fields = {
        {"to", {"type", Kind::Text}},
        {"type", {"type", Kind::Text}},
        {"bitrate", {"bitrate", Kind::Number}},
        {"vbr_quality", {"vbr-quality", Kind::Number}},
        {"abr", {"abr", Kind::Number}},
        {"limit", {"limit", Kind::Number}},
        {"steps", {"steps", Kind::Number}},
        {"rate44k", {"rate44k", Kind::Flag}},
        {"no_tags", {"no-tags", Kind::Flag}},
        {"name", {"name", Kind::Text}},
        {"compression", {"compression", Kind::Number}},
    };
    return fields;
}

void ReadJob(const Json& line, ManifestJob& job) {
    if (!line.is_object()) throw LineError{"a line holds one JSON object"};
    if (line.contains("to") && line.contains("type")) throw LineError{"\"to\" and \"type\" both name the format"};
    for (const auto& [field, value] : line.items()) {
        if (field == "in") {
            job.in = Text(field, value);
        } else if (field == "out") {
            job.out = Text(field, value);
            if (job.out == "-") throw LineError{"\"out\" cannot be standard output in a manifest"};
        } else if (field == "dir") {
            job.dir = Text(field, value);
        } else if (field == "id") {
            job.id = value;
        } else if (field == "tags") {
            if (!value.is_object()) throw LineError{"\"tags\" takes an object of KEY: VALUE"};
            for (const auto& [key, tag] : value.items()) {
                job.words.push_back("--tag");
                // A null and an empty text both give "KEY=", the form of --tag that removes the
                // field.
                job.words.push_back(key + "=" + (tag.is_null() ? std::string() : Word("tags." + key, tag)));
            }
        } else if (field == "from" || field == "to_time") {
            (field == "from" ? job.from : job.to) = Time(field, value);
        } else if (const auto it = Fields().find(field); it != Fields().end()) {
            const auto& [option, kind] = it->second;
            if (kind == Kind::Flag) {
                if (!value.is_boolean()) throw LineError{"\"" + field + "\" takes true or false"};
                // false adds no word, the same as leaving the field out.
                if (value.get<bool>()) job.words.push_back(std::string("--") + option);
                continue;
            }
            job.words.push_back(std::string("--") + option);
            job.words.push_back(kind == Kind::Text ? Text(field, value) : Word(field, value));
        } else {
            throw LineError{"unknown field \"" + field + "\""};
        }
    }
    if (job.in.empty()) throw LineError{"no \"in\""};
    if (job.in == "-") throw LineError{"\"in\" cannot be standard input in a manifest"};
}

}  // namespace

std::vector<ManifestJob> ReadManifest(std::istream& in) {
    std::vector<ManifestJob> jobs;
    std::string text;
    for (std::size_t number = 1; std::getline(in, text); ++number) {
        // The carriage return goes first, so a blank line with a CRLF ending still counts as
        // blank.
        if (!text.empty() && text.back() == '\r') text.pop_back();
        if (text.find_first_not_of(" \t") == std::string::npos) continue;
        ManifestJob& job = jobs.emplace_back();
        job.line = number;
        job.index = jobs.size() - 1;
        const Json line = Json::parse(text, nullptr, false);
        if (line.is_discarded()) {
            job.error = "not JSON";
            continue;
        }
        try {
            ReadJob(line, job);
        } catch (const LineError& error) {
            job.error = error.why;
            // ReadJob fills the job as it goes, so options read before the error are taken back;
            // in, out, dir and id keep what was read.
            job.words.clear();
            job.from = job.to = std::nullopt;
        }
    }
    return jobs;
}

}  // namespace cli
