// A small writer of JSON text: objects, arrays, strings with every character a JSON reader needs escaped.
#pragma once

#include <string>

namespace cli {

// The text as a JSON string literal with its quotes. Bytes that are not valid UTF-8 (a file name may hold
// any bytes) become U+FFFD.
std::string JsonString(const std::string& text);
// True when the text is valid UTF-8 throughout.
bool ValidUtf8(const std::string& text);

// Builds one JSON value; members and elements are separated as they are added.
class JsonWriter {
public:
    JsonWriter& BeginObject();
    JsonWriter& EndObject();
    JsonWriter& BeginArray();
    JsonWriter& EndArray();
    // The name of the next member of an object.
    JsonWriter& Key(const std::string& name);
    JsonWriter& String(const std::string& value);
    JsonWriter& Number(double value);
    JsonWriter& Integer(long long value);
    JsonWriter& Null();
    const std::string& Text() const { return m_text; }

private:
    void Separate();
    void NewLine();
    // An object or an array: its opening and closing brackets.
    JsonWriter& Open(char bracket);
    JsonWriter& Close(char bracket);
    std::string m_text;
    int m_depth = 0;
    bool m_first = true;
    bool m_afterKey = false;
};

}  // namespace cli
