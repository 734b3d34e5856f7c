/*
 * Builds indented JSON text by appending to one string, with no tree kept in between. Each value
 * and key first passes through Separate, which uses the depth and two flags to decide on a comma
 * and a new line. Strings are checked as UTF-8 sequence by sequence while they are escaped. The
 * writer does not check nesting, so callers must pair each Begin with its End and follow each Key
 * with one value.
 */
#include "cli/Json.h"

#include <cmath>
#include <cstdio>

namespace cli {

namespace {

// Length of the valid UTF-8 sequence at text[i], or 0 when it is not one.
std::size_t Utf8Length(const std::string& text, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char c = byte(i);
    std::size_t length = 0;
    // min is the least code point that needs this many bytes. It exposes overlong forms: C0 AF
    // decodes to 0x2F, below 0x80, and is refused.
    unsigned min = 0, code = 0;
    if (c < 0x80) return 1;
    if ((c & 0xE0) == 0xC0) length = 2, min = 0x80, code = c & 0x1F;
    else if ((c & 0xF0) == 0xE0) length = 3, min = 0x800, code = c & 0x0F;
    else if ((c & 0xF8) == 0xF0) length = 4, min = 0x10000, code = c & 0x07;
    else return 0;
    // A sequence cut off by the end of the text is invalid; this also keeps the loop below within
    // the string.
    if (i + length > text.size()) return 0;
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
        code = (code << 6) | (byte(i + k) & 0x3F);
    }
    // Surrogates D800 to DFFF are UTF-16 halves and not characters, so UTF-8 may not encode them.
    if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    return length;
}

}  // namespace

bool ValidUtf8(const std::string& text) {
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t length = Utf8Length(text, i);
        if (length == 0) return false;
        i += length;
    }
    return true;
}

std::string JsonString(const std::string& text) {
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const std::size_t length = Utf8Length(text, i);
        // Skips one byte only, so that reading resumes at the next possible start: E2 82 followed
        // by "A" gives two replacements and then the "A".
        if (length == 0) {
            out += "\\ufffd";
            ++i;
            continue;
        }
        if (length > 1) {
            out.append(text, i, length);
        } else if (c == '"') {
            out += "\\\"";
        } else if (c == '\\') {
            out += "\\\\";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20 || c == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
        i += length;
    }
    return out + "\"";
}

void JsonWriter::NewLine() {
    m_text += '\n';
    m_text.append(2 * static_cast<std::size_t>(m_depth), ' ');
}

// A value right after its key stays on the key's line and takes no comma. Otherwise a comma
// follows an earlier sibling, and inside a bracket the item starts a new line.
void JsonWriter::Separate() {
    if (m_afterKey) {
        m_afterKey = false;
        return;
    }
    if (!m_first) m_text += ",";
    if (m_depth > 0) NewLine();
    m_first = false;
}

JsonWriter& JsonWriter::Open(char bracket) {
    Separate();
    m_text += bracket;
    ++m_depth;
    m_first = true;
    return *this;
}

JsonWriter& JsonWriter::Close(char bracket) {
    // The depth drops before the new line so that the bracket lines up with the line that opened
    // it. An empty container gets no new line and prints as [] or {}.
    --m_depth;
    if (!m_first) NewLine();
    m_text += bracket;
    // The closed container is itself an item of its parent, so whatever follows needs a comma.
    // This is why one flag serves all levels without a stack.
    m_first = false;
    return *this;
}

JsonWriter& JsonWriter::BeginObject() { return Open('{'); }
JsonWriter& JsonWriter::EndObject() { return Close('}'); }
JsonWriter& JsonWriter::BeginArray() { return Open('['); }
JsonWriter& JsonWriter::EndArray() { return Close(']'); }

JsonWriter& JsonWriter::Key(const std::string& name) {
    Separate();
    m_text += JsonString(name) + ": ";
    m_afterKey = true;
    return *this;
}

JsonWriter& JsonWriter::String(const std::string& value) {
    Separate();
    m_text += JsonString(value);
    return *this;
}

JsonWriter& JsonWriter::Number(double value) {
    Separate();
    // JSON has no notation for infinity or NaN.
    if (!std::isfinite(value)) {
        m_text += "null";
        return *this;
    }
    char text[40];
    std::snprintf(text, sizeof text, "%.12g", value);
    m_text += text;
    return *this;
}

JsonWriter& JsonWriter::Integer(long long value) {
    Separate();
    m_text += std::to_string(value);
    return *this;
}

JsonWriter& JsonWriter::Null() {
    Separate();
    m_text += "null";
    return *this;
}

}  // namespace cli
