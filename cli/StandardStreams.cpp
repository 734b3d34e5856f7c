/*
 * Lets commands take "-" where they expect a file name. Resolve copies standard input block by
 * block into a temporary folder and keeps the first 64 bytes, from which FormatOfContent tells the
 * extension that the copy is then renamed to. The folder belongs to the StandardInput object, so
 * the path it gives is good only while that object lives. CopyToStandardOutput goes the other way
 * with a finished file, and one atomic flag for the whole process tells reports to leave standard
 * output alone.
 */
#include "cli/StandardStreams.h"

#include <unistd.h>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <vector>

#include "cli/Formats.h"

namespace cli {

namespace {

std::atomic<bool> g_stdoutTaken{false};

bool StartsWith(const std::string& text, std::size_t at, const char* part, std::size_t length) {
    return text.size() >= at + length && std::memcmp(text.data() + at, part, length) == 0;
}

}  // namespace

std::string FormatOfContent(const std::string& head) {
    // Past the end this reads as 0, so a short head fails the sync test below instead of being
    // read out of bounds.
    const auto byte = [&](std::size_t i) { return i < head.size() ? static_cast<unsigned char>(head[i]) : 0u; };
    if (StartsWith(head, 0, "RIFF", 4) && StartsWith(head, 8, "WAVE", 4)) return "wav";
    if (StartsWith(head, 0, "RIFF", 4) && StartsWith(head, 8, "QLCM", 4)) return "qcp";
    if (StartsWith(head, 0, "OggS", 4)) return "ogg";
    if (StartsWith(head, 0, "#!AMR", 5)) return "amr";
    // An MP4 file starts with the four-byte size of its first box, so the type is found at offset
    // 4.
    if (StartsWith(head, 4, "ftyp", 4)) return "m4a";
    if (StartsWith(head, 0, "\x30\x26\xB2\x75\x8E\x66\xCF\x11", 8)) return "wma";
    if (StartsWith(head, 0, "ID3", 3)) return "mp3";
    // Eleven set bits are an MPEG audio sync, and the layer bits tell the two apart: FF F1 has
    // layer 0 (F1 & 06 = 0) and is ADTS AAC, FF FB gives 2 and is MP3.
    if (byte(0) == 0xFF && (byte(1) & 0xE0) == 0xE0) return (byte(1) & 0x06) == 0 ? "aac" : "mp3";
    return {};
}

std::string StandardInput::Resolve(const std::string& path, std::string* error) {
    if (path != "-") return path;
    if (::isatty(STDIN_FILENO)) {
        *error = "standard input is a terminal; pipe a file in, or name one";
        return {};
    }
    // A second "-" on the same object would replace the folder and so delete the first copy.
    m_folder.emplace(std::nullopt, "stdin");
    if (m_folder->Path().empty()) {
        *error = "cannot make a temporary folder";
        return {};
    }
    const std::string raw = m_folder->Path() + "/stdin";
    std::FILE* out = std::fopen(raw.c_str(), "wb");
    if (!out) {
        *error = "cannot write in " + m_folder->Path();
        return {};
    }
    std::vector<char> block(1 << 16);
    std::string head;
    bool ok = true;
    while (std::size_t n = std::fread(block.data(), 1, block.size(), stdin)) {
        if (head.size() < 64) head.append(block.data(), std::min<std::size_t>(n, 64 - head.size()));
        // After a failed write the loop goes on reading but writes no more, so the sender can
        // still finish.
        ok = ok && std::fwrite(block.data(), 1, n, out) == n;
    }
    // The close comes first in the condition so that it happens whatever ok is; it can also report
    // a write error that buffering had hidden.
    ok = std::fclose(out) == 0 && ok && !std::ferror(stdin);
    const std::string extension = FormatOfContent(head);
    if (!ok || head.empty()) {
        *error = head.empty() ? "standard input is empty" : "cannot copy standard input";
        return {};
    }
    if (extension.empty() || !Opens(extension)) {
        *error = "the format of standard input is not one the library reads (read are: " + OpenedExtensions() + ")";
        return {};
    }
    const std::string named = raw + "." + extension;
    if (std::rename(raw.c_str(), named.c_str()) != 0) {
        *error = "cannot name the copy of standard input";
        return {};
    }
    return named;
}

std::string CopyToStandardOutput(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return "cannot read " + path;
    std::vector<char> block(1 << 16);
    while (in) {
        in.read(block.data(), static_cast<std::streamsize>(block.size()));
        const auto n = static_cast<std::size_t>(in.gcount());
        // The last read usually comes up short and fails the stream, yet its n bytes still have to
        // be written.
        if (n && std::fwrite(block.data(), 1, n, stdout) != n) return "cannot write to standard output";
    }
    if (std::fflush(stdout) != 0) return "cannot write to standard output";
    return {};
}

bool StandardOutputTaken() { return g_stdoutTaken; }
void TakeStandardOutput() { g_stdoutTaken = true; }

}  // namespace cli
