#include "platform/win32/CString.h"

#include <cstdio>
#include <string>

namespace win32 {

namespace {

// One conversion of a format text: its flags, width and precision as printf takes them (`printf`, "%-8.3"),
// whether it is left-aligned, its width and precision (-1: none), and its length letters ("l", "ll", "h").
struct Conversion {
    std::string printf = "%";
    bool left = false;
    int width = 0;
    int precision = -1;
    std::string length;
};

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// Reads the flags, width, precision and length of the conversion at fmt[i] (just past its '%'), taking '*'
// values from args; i ends at the conversion letter.
Conversion ReadConversion(std::u16string_view fmt, std::size_t& i, va_list* args) {
    Conversion c;
    while (i < fmt.size() && std::u16string_view(u"-+ #0").find(fmt[i]) != std::u16string_view::npos) {
        if (fmt[i] == u'-') c.left = true;
        c.printf.push_back(static_cast<char>(fmt[i++]));
    }
    if (i < fmt.size() && fmt[i] == u'*') {
        c.width = va_arg(*args, int);
        if (c.width < 0) {
            c.left = true;
            c.width = -c.width;
            c.printf.push_back('-');
        }
        c.printf += std::to_string(c.width);
        ++i;
    } else {
        while (i < fmt.size() && IsDigit(fmt[i])) {
            c.width = c.width * 10 + (fmt[i] - u'0');
            c.printf.push_back(static_cast<char>(fmt[i++]));
        }
    }
    if (i < fmt.size() && fmt[i] == u'.') {
        ++i;
        c.precision = 0;
        if (i < fmt.size() && fmt[i] == u'*') {
            c.precision = va_arg(*args, int);
            ++i;
        } else {
            while (i < fmt.size() && IsDigit(fmt[i])) c.precision = c.precision * 10 + (fmt[i++] - u'0');
        }
        if (c.precision >= 0) {
            c.printf.push_back('.');
            c.printf += std::to_string(c.precision);
        }
    }
    while (i < fmt.size() && std::u16string_view(u"hlLzjtqI").find(fmt[i]) != std::u16string_view::npos)
        c.length.push_back(static_cast<char>(fmt[i++]));
    return c;
}

void AppendPadded(std::u16string& out, std::u16string_view text, const Conversion& c) {
    const int pad = c.width > static_cast<int>(text.size()) ? c.width - static_cast<int>(text.size()) : 0;
    if (!c.left) out.append(static_cast<std::size_t>(pad), u' ');
    out.append(text);
    if (c.left) out.append(static_cast<std::size_t>(pad), u' ');
}

// %s, %S: a wide string, or a narrow UTF-8 one for %S and %hs; null is "(null)".
void AppendString(std::u16string& out, char16_t letter, const Conversion& c, va_list* args) {
    std::u16string text;
    if (letter == u'S' || c.length == "h") {
        const char* s = va_arg(*args, const char*);
        text = Utf8ToUtf16(s ? s : "(null)");
    } else {
        const char16_t* s = va_arg(*args, const char16_t*);
        text = s ? s : u"(null)";
    }
    if (c.precision >= 0 && static_cast<std::size_t>(c.precision) < text.size())
        text.resize(static_cast<std::size_t>(c.precision));
    AppendPadded(out, text, c);
}

// %c, %C: one UTF-16 unit.
void AppendCharacter(std::u16string& out, const Conversion& c, va_list* args) {
    const char16_t ch = static_cast<char16_t>(va_arg(*args, int));
    AppendPadded(out, std::u16string_view(&ch, 1), c);
}

// %d, %i, %u, %x, %X, %o, with the argument's size from the length letters.
void AppendInteger(std::u16string& out, char16_t letter, const Conversion& c, va_list* args) {
    char buf[512];
    std::string spec = c.printf;
    if (c.length == "ll" || c.length == "I64" || c.length == "q" || c.length == "j") {
        spec += "ll";
        spec.push_back(static_cast<char>(letter));
        std::snprintf(buf, sizeof buf, spec.c_str(), va_arg(*args, long long));
    } else if (c.length == "l" || c.length == "z" || c.length == "t") {
        spec += "l";
        spec.push_back(static_cast<char>(letter));
        std::snprintf(buf, sizeof buf, spec.c_str(), va_arg(*args, long));
    } else {
        spec += c.length;
        spec.push_back(static_cast<char>(letter));
        std::snprintf(buf, sizeof buf, spec.c_str(), va_arg(*args, int));
    }
    out += Utf8ToUtf16(buf);
}

// %f, %F, %e, %E, %g, %G, %a, %A.
void AppendFloating(std::u16string& out, char16_t letter, const Conversion& c, va_list* args) {
    char buf[512];
    std::string spec = c.printf;
    spec.push_back(static_cast<char>(letter));
    std::snprintf(buf, sizeof buf, spec.c_str(), va_arg(*args, double));
    out += Utf8ToUtf16(buf);
}

// %p.
void AppendPointer(std::u16string& out, va_list* args) {
    char buf[512];
    std::snprintf(buf, sizeof buf, "%p", va_arg(*args, void*));
    out += Utf8ToUtf16(buf);
}

void AppendConversion(std::u16string& out, char16_t letter, const Conversion& c, va_list* args) {
    switch (letter) {
    case u's':
    case u'S': AppendString(out, letter, c, args); break;
    case u'c':
    case u'C': AppendCharacter(out, c, args); break;
    case u'd':
    case u'i':
    case u'u':
    case u'x':
    case u'X':
    case u'o': AppendInteger(out, letter, c, args); break;
    case u'f':
    case u'F':
    case u'e':
    case u'E':
    case u'g':
    case u'G':
    case u'a':
    case u'A': AppendFloating(out, letter, c, args); break;
    case u'p': AppendPointer(out, args); break;
    default:
        // An unknown conversion is copied as it stands.
        out.push_back(u'%');
        out.push_back(letter);
        break;
    }
}

}  // namespace

std::u16string FormatV(std::u16string_view fmt, va_list args) {
    // The helpers take the arguments through a pointer to a va_list of our own: a va_list parameter may be
    // an array that decays, which cannot be passed on by reference.
    va_list rest;
    va_copy(rest, args);
    std::u16string out;
    std::size_t i = 0;
    while (i < fmt.size()) {
        const char16_t c = fmt[i++];
        if (c != u'%') {
            out.push_back(c);
            continue;
        }
        if (i < fmt.size() && fmt[i] == u'%') {
            out.push_back(u'%');
            ++i;
            continue;
        }
        const Conversion conversion = ReadConversion(fmt, i, &rest);
        if (i >= fmt.size()) break;
        AppendConversion(out, fmt[i++], conversion, &rest);
    }
    va_end(rest);
    return out;
}

}  // namespace win32
