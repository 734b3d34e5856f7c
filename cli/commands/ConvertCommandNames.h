// The names of a batch's outputs: the files of the input folders that a recursive batch walks, each with its
// folder relative to the input folder (kept under the output folder), and the name template (--name) that names
// an output from the input's tags.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace cli {

// One input of a batch: its path, and the folder its output goes to under the output folder (empty: the
// output folder itself).
struct BatchInput {
    std::string path;
    std::filesystem::path folder;
};

// The inputs as given, each folder among them (with `recursive`) replaced by the files under it, in name order,
// with their folders relative to it. A file of a walked folder that neither its extension nor its first bytes
// name as audio (a picture, a playlist, a text) is left out and named in `skipped`. A folder given without
// `recursive` stays an input, which the batch refuses.
std::vector<BatchInput> ListBatchInputs(const std::vector<std::string>& given, bool recursive,
                                        std::vector<std::string>& skipped);

// A name template: text with fields in braces, {artist}, {album}, {title}, {track}, {disc}, {year}, {genre} and
// {name} (the input's name without its extension); {track} and {disc} take a width, {track:02}. A '/' in the
// text makes folders. Throws UsageError for an unknown field, an unclosed brace, or a folder of "." or "..".
class NameTemplate {
public:
    explicit NameTemplate(std::string text);
    // The output's path relative to the output folder, without the extension `extension` that follows it, for
    // the input `path` with `tags` (lower-case property names, as ReadTags gives them). A field missing from the
    // tags gives "Unknown Artist", "Unknown Album", "Unknown Genre", "Unknown Year", the input's name for
    // {title}, and 0 for {track} and {disc}. In a field's value '/', NUL and the other control characters become
    // '_', as does a leading dot; each part is cut, at a character's end, to the 255 bytes a file system takes.
    std::filesystem::path Expand(const std::string& path, const std::map<std::string, std::string>& tags,
                                 const std::string& extension) const;

private:
    std::string m_text;
};

}  // namespace cli
