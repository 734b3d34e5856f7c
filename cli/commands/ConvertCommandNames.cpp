#include "cli/commands/ConvertCommandNames.h"

#include <algorithm>
#include <cctype>

#include "cli/Arguments.h"
#include "cli/Formats.h"
#include "cli/media/FileContent.h"

namespace cli {

namespace fs = std::filesystem;

namespace {

// The longest name of a file or folder that the usual file systems take, in bytes.
constexpr std::size_t kLongestName = 255;

bool LooksLikeAudio(const std::string& path) {
    if (Opens(ExtensionOf(path))) return true;
    const std::string head = FileHead(path);
    return !FormatOfContent(head).empty() || !CodecOfContent(head).empty();
}

// `text` cut to at most `bytes` bytes, at the end of a UTF-8 character.
std::string CutTo(std::string text, std::size_t bytes) {
    if (text.size() <= bytes) return text;
    std::size_t end = bytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    text.resize(end);
    return text;
}

// A tag's value made fit for a part of a path: no '/', no NUL or other control character, no leading dot.
std::string FitForName(std::string value) {
    for (char& c : value)
        if (c == '/' || (static_cast<unsigned char>(c) < 0x20) || c == 0x7F) c = '_';
    for (std::size_t i = 0; i < value.size() && value[i] == '.'; ++i) value[i] = '_';
    return value;
}

std::string Tag(const std::map<std::string, std::string>& tags, const char* key) {
    const auto found = tags.find(key);
    return found == tags.end() ? std::string() : found->second;
}

// The number a tag begins with ("3/12" gives 3, "2003-05-01" gives 2003); empty when it begins with none.
std::string LeadingNumber(const std::string& value) {
    std::size_t start = 0;
    while (start < value.size() && value[start] == ' ') ++start;
    std::size_t end = start;
    while (end < value.size() && std::isdigit(static_cast<unsigned char>(value[end]))) ++end;
    return value.substr(start, end - start);
}

const char* const kFields[] = {"artist", "album", "title", "track", "disc", "year", "genre", "name"};

// The value of the field `field` (with its width, "track:02"), fit for a name.
std::string FieldValue(const std::string& field, const std::string& path,
                       const std::map<std::string, std::string>& tags) {
    const std::size_t colon = field.find(':');
    const std::string key = field.substr(0, colon);
    const std::string stem = fs::path(path).stem().string();
    if (colon != std::string::npos && key != "track" && key != "disc")
        throw UsageError{"--name: only {track} and {disc} take a width ({" + field + "})"};
    if (key == "name") return FitForName(stem);
    if (key == "title") {
        const std::string title = Tag(tags, "title");
        return FitForName(title.empty() ? stem : title);
    }
    if (key == "artist" || key == "album" || key == "genre") {
        std::string value = Tag(tags, key.c_str());
        if (value.empty()) value = "Unknown " + std::string(1, static_cast<char>(std::toupper(key[0]))) + key.substr(1);
        return FitForName(value);
    }
    if (key == "year") {
        const std::string year = LeadingNumber(Tag(tags, "date"));
        return year.empty() ? "Unknown Year" : year;
    }
    if (key == "track" || key == "disc") {
        std::string number = LeadingNumber(Tag(tags, key == "track" ? "tracknumber" : "discnumber"));
        number.erase(0, std::min(number.find_first_not_of('0'), number.size() ? number.size() - 1 : 0));
        if (number.empty()) number = "0";
        if (colon == std::string::npos) return number;
        const std::string width = field.substr(colon + 1);
        if (width.empty() || width.size() > 2 || !std::all_of(width.begin(), width.end(), [](char c) {
                return std::isdigit(static_cast<unsigned char>(c));
            }))
            throw UsageError{"--name: a width is one or two digits, {" + key + ":02}"};
        const std::size_t wide = static_cast<std::size_t>(std::stoi(width));
        if (number.size() < wide) number.insert(0, wide - number.size(), width[0] == '0' ? '0' : ' ');
        return number;
    }
    std::string known;
    for (const char* name : kFields) known += (known.empty() ? "{" : ", {") + std::string(name) + "}";
    throw UsageError{"--name: no field {" + field + "}; the fields are " + known};
}

}  // namespace

std::vector<BatchInput> ListBatchInputs(const std::vector<std::string>& given, bool recursive,
                                        std::vector<std::string>& skipped) {
    std::vector<BatchInput> inputs;
    for (const std::string& path : given) {
        std::error_code ec;
        if (!recursive || !fs::is_directory(path, ec)) {
            inputs.push_back({path, {}});
            continue;
        }
        // Links to folders are not followed, so a link that leads back up cannot make the walk endless.
        std::vector<fs::path> files;
        for (fs::recursive_directory_iterator it(path, fs::directory_options::skip_permission_denied, ec), end;
             !ec && it != end; it.increment(ec))
            if (it->is_regular_file(ec)) files.push_back(it->path());
        std::sort(files.begin(), files.end());
        for (const fs::path& file : files) {
            if (!LooksLikeAudio(file.string())) {
                skipped.push_back(file.string());
                continue;
            }
            fs::path folder = file.parent_path().lexically_relative(path);
            if (folder == ".") folder.clear();
            inputs.push_back({file.string(), folder});
        }
    }
    return inputs;
}

NameTemplate::NameTemplate(std::string text) : m_text(std::move(text)) {
    if (m_text.empty()) throw UsageError{"--name takes a template, such as '{artist}/{album}/{track:02} {title}'"};
    if (m_text[0] == '/') throw UsageError{"--name names a path under -d DIR, not one from the root"};
    for (std::size_t at = 0; (at = m_text.find('{', at)) != std::string::npos; ++at)
        if (m_text.find('}', at) == std::string::npos) throw UsageError{"--name: a '{' is not closed"};
    // The literal text's folders must stay under the output folder.
    const fs::path literal(m_text);
    for (const fs::path& part : literal)
        if (part == "." || part == "..") throw UsageError{"--name: a folder of '.' or '..' leaves -d DIR"};
    Expand("x", {}, "wav");  // throws for an unknown field or a bad width
}

fs::path NameTemplate::Expand(const std::string& path, const std::map<std::string, std::string>& tags,
                              const std::string& extension) const {
    std::string text;
    for (std::size_t at = 0; at < m_text.size();) {
        const std::size_t open = m_text.find('{', at);
        text += m_text.substr(at, open - at);
        if (open == std::string::npos) break;
        const std::size_t close = m_text.find('}', open);
        text += FieldValue(m_text.substr(open + 1, close - open - 1), path, tags);
        at = close + 1;
    }
    // Each part is cut to what a file system takes; the last keeps room for the extension. An empty part (two
    // slashes) is left out.
    std::vector<std::string> parts;
    for (std::size_t at = 0; at <= text.size();) {
        std::size_t slash = text.find('/', at);
        if (slash == std::string::npos) slash = text.size();
        if (slash > at) parts.push_back(text.substr(at, slash - at));
        at = slash + 1;
    }
    fs::path name;
    for (std::size_t i = 0; i < parts.size(); ++i)
        name /= CutTo(parts[i], i + 1 == parts.size() ? kLongestName - 1 - extension.size() : kLongestName);
    return name;
}

}  // namespace cli
