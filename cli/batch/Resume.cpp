#include "cli/batch/Resume.h"

#include <cmath>
#include <cstdio>
#include <filesystem>

#include "cli/Formats.h"
#include "cli/media/Describe.h"
#include "cli/media/MpegStream.h"
#include "cli/media/ReadOnlyFile.h"

namespace cli {

namespace {

// The samples of one frame of the codec that writes `format`: the most its length may differ from the
// input's by the codec's framing.
unsigned FrameSamples(DWORD format) {
    switch (format) {
    case AF_WAV: return 1;
    case AF_MP3: return 1152;
    case AF_AAC:
    case AF_M4A: return 1024;
    case AF_AMR: return 160;
    default: return 4096;
    }
}

// The input's length as info measures it; 0 when it cannot tell. A file no codec claims is measured by
// TagLib, without the decode that describing it would take.
double InputSeconds(const std::string& in) {
    CSoundFileInfo info;
    info.strFilePath = in;
    info.dwAudioFormat = AF_CONVERT;
    if (ClaimedByCodec(in)) {
        CAudioImport probe;
        if (probe.OpenFile(in, &info) != 1) return 0;
    }
    return ReadFileLength(in, info).seconds;
}

// A member of a results line as text; empty when it is not there or not text (a line of another program's).
std::string TextOf(const Json& record, const char* name) {
    const auto it = record.find(name);
    return it != record.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

RecordedResults::RecordedResults(const std::vector<Json>& records) {
    for (const Json& record : records) {
        if (const std::string out = TextOf(record, "out"); TextOf(record, "status") == "ok" && !out.empty())
            m_done[out] = record;
    }
}

const Json* RecordedResults::Completed(const std::string& out) const {
    const auto it = m_done.find(out);
    return it == m_done.end() ? nullptr : &it->second;
}

ResumeCheck CheckResume(const ResumeJob& job, const RecordedResults& results) {
    ResumeCheck check;
    std::error_code ec;
    const auto status = std::filesystem::symlink_status(job.out, ec);
    if (!std::filesystem::exists(status)) return check;
    check.completion = Completion::Unfinished;
    if (!std::filesystem::is_regular_file(job.out, ec)) {
        check.why = "it is no regular file";
        return check;
    }
    if (const Json* record = results.Completed(job.out)) {
        const auto bytes = std::filesystem::file_size(job.out, ec);
        if (TextOf(*record, "in") != job.in || record->value("settings", Json()) != job.settings)
            check.why = "its results line is of another input or other settings";
        else if (ec || record->value("bytes", Json()) != Json(bytes))
            check.why = "it is not the size its results line records";
        else
            check.completion = Completion::Recorded;
        check.record = *record;
        return check;
    }
    check.written = DescribeWritten(job.out);
    if (!check.written.described || check.written.format != job.format) {
        check.why = "it is no readable " + FormatName(job.format) + " file";
        return check;
    }
    // An MP3 file's length is read from its header frame where it has one, which a file cut short keeps.
    if (job.format == AF_MP3 && !MpegStreamWhole(ReadOnlyFile(job.out))) {
        check.why = "it holds fewer frames than its header counts";
        return check;
    }
    double expected = InputSeconds(job.in);
    if (job.toSeconds > 0 && (expected <= 0 || job.toSeconds < expected)) expected = job.toSeconds;
    if (expected > 0) expected -= job.fromSeconds;
    if (!(expected > 0)) {
        check.why = "the input's length is not known, to compare with";
        return check;
    }
    // One frame of the codec, and the millisecond to which some lengths are read.
    const double tolerance =
        (check.written.rate ? static_cast<double>(FrameSamples(job.format)) / check.written.rate : 0.1) + 0.002;
    if (std::fabs(check.written.seconds - expected) > tolerance) {
        char text[128];
        std::snprintf(text, sizeof text, "it holds %.3f s, not the %.3f s of its input", check.written.seconds,
                      expected);
        check.why = text;
        return check;
    }
    check.completion = Completion::Measured;
    return check;
}

}  // namespace cli
