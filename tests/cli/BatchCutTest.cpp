// Cuts in the lines of a batch's manifest ("from", "to_time"): made as a single conversion's cut is, in the
// batch's workers and shards, recorded in the results lines, and judged by their own length on a re-run with -n.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "CliRun.h"
#include "support/TestFiles.h"

namespace {

namespace fs = std::filesystem;
using clitest::Contains;
using nlohmann::json;
using testsupport::ScratchDir;

void WriteText(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

std::string Lines(const std::vector<json>& lines) {
    std::string text;
    for (const json& line : lines) text += line.dump() + "\n";
    return text;
}

// The results lines of a file, by output.
std::map<std::string, json> RecordsByOut(const fs::path& path) {
    std::map<std::string, json> records;
    std::ifstream in(path);
    for (std::string text; std::getline(in, text);) {
        const json record = json::parse(text, nullptr, false);
        EXPECT_TRUE(record.is_object()) << text;
        if (record.is_object()) records[record.value("out", "")] = record;
    }
    return records;
}

// A scratch folder with a 3 s tone in it, tone.wav, and the batch's output folder out/.
class CliBatchCut : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::WriteTestWav(tone, 44100, 2, 16, testsupport::SineTone(44100, 2, 3 * 44100, 440, 0.4));
        fs::create_directories(out);
    }
    ScratchDir dir;
    const std::string tone = dir.file("tone.wav");
    const fs::path out = dir.path() / "out", results = dir.path() / "results.jsonl";
};

// Lines with and without cuts, of several formats, from WAV and FLAC sources, run by two shard workers of two
// jobs at a time each: every output holds its stretch (as ffprobe reads it), a cut line's tags are written,
// and each results line records the cut of its job, the uncut ones no cut.
TEST_F(CliBatchCut, CutAndWholeLinesOfSeveralFormatsRunInShardsAndWorkers) {
    const std::string& wav = tone;
    const std::string flac = dir.file("tone.flac");
    ASSERT_TRUE(clitest::Ffmpeg("sine=frequency=660:sample_rate=48000:duration=3", "-ac 2 -c:a flac", flac));

    struct Case {
        json line;
        double seconds, tolerance;  // the output's length as ffprobe reads it (MP3 adds the encoder's delay)
    };
    const std::vector<Case> cases = {
        {{{"in", wav}, {"out", "a.wav"}, {"from", 0.5}, {"to_time", 2}}, 1.5, 0.001},
        {{{"in", flac}, {"out", "b.mp3"}, {"from", "0:01"}, {"to_time", "2.5"}, {"tags", {{"title", "Cut"}}}},
         1.5,
         0.06},
        {{{"in", wav}, {"out", "c.flac"}, {"from", 1}}, 2.0, 0.001},
        {{{"in", flac}, {"out", "d.m4a"}, {"from", 0.25}, {"to_time", 1.25}}, 1.0, 0.03},
        {{{"in", wav}, {"out", "e.opus"}, {"from", 1.25}, {"to_time", 2.25}, {"bitrate", 64}}, 1.0, 0.03},
        {{{"in", flac}, {"to", "flac"}, {"to_time", "0:00.75"}}, 0.75, 0.001},
        {{{"in", wav}, {"out", "f.mp3"}}, 3.0, 0.06},
        {{{"in", flac}, {"out", "g.wav"}}, 3.0, 0.001},
    };
    std::vector<json> lines;
    for (const Case& c : cases) lines.push_back(c.line);
    WriteText(dir.path() / "jobs.jsonl", Lines(lines));
    for (const char* shard : {"0/2", "1/2"}) {
        const auto run = clitest::Sonvey({"convert", "--manifest", dir.file("jobs.jsonl"), "-d", out.string(), "-j",
                                          "2", "--shard", shard, "--results", results.string(), "-q"});
        ASSERT_EQ(run.exitCode, 0) << run.err;
    }

    const std::map<std::string, json> records = RecordsByOut(results);
    ASSERT_EQ(records.size(), cases.size());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line.dump());
        const std::string output = (out / c.line.value("out", "tone.flac")).string();
        EXPECT_NEAR(clitest::FfprobeSeconds(output), c.seconds, c.tolerance);
        ASSERT_EQ(records.count(output), 1u);
        const json& record = records.at(output);
        EXPECT_EQ(record.value("status", ""), "ok") << record;
        const json settings = record.value("settings", json::object());
        for (const char* field : {"from", "to_time"}) {
            ASSERT_EQ(settings.contains(field), c.line.contains(field)) << record;
            if (c.line.contains(field) && c.line.at(field).is_number()) {
                EXPECT_EQ(settings[field], c.line.at(field).get<double>()) << record;
            }
        }
    }
    const json cut = records.at((out / "b.mp3").string()).value("settings", json::object());
    EXPECT_EQ(cut.value("from", 0.0), 1.0) << cut;
    EXPECT_EQ(cut.value("to_time", 0.0), 2.5) << cut;
    EXPECT_EQ(clitest::Ffprobe((out / "b.mp3").string(), "format_tags=title"), "Cut");
    EXPECT_FALSE(clitest::HoldsProgramFiles(out));
}

// A cut's output is judged on a re-run with -n by the cut: found complete by its length (the cut's, not the
// whole input's) or by its results line, and refused once the line asks for another cut, which -y then makes.
TEST_F(CliBatchCut, ResumeJudgesACutByItsOwnLength) {
    const std::string output = (out / "a.mp3").string();
    const auto convert = [&](double to, const std::vector<std::string>& more) {
        WriteText(dir.path() / "jobs.jsonl", Lines({{{"in", tone}, {"out", "a.mp3"}, {"from", 0.5}, {"to_time", to}}}));
        std::vector<std::string> args = {"convert", "--manifest", dir.file("jobs.jsonl"), "-d", out.string(), "-q"};
        args.insert(args.end(), more.begin(), more.end());
        return clitest::Sonvey(args);
    };
    ASSERT_EQ(convert(1.5, {"--results", results.string()}).exitCode, 0);
    const std::string made = clitest::ReadAll(output);
    ASSERT_FALSE(made.empty());

    struct Case {
        const char* what;
        double to;             // the re-run's cut ends there
        bool recorded;         // the re-run reads the results file
        const char* expected;  // "skipped", "found", or words of the refusal
    };
    const std::vector<Case> cases = {
        {"the same cut, recorded", 1.5, true, "skipped"},
        {"the same cut, measured", 1.5, false, "found"},
        {"another cut, recorded", 2.5, true, "of another input or other settings"},
        {"another cut, measured", 2.5, false, "not the 2.000 s"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path copy = dir.path() / "copy.jsonl";
        fs::copy_file(results, copy, fs::copy_options::overwrite_existing);
        const std::string resultsFile = c.recorded ? copy.string() : dir.file("none.jsonl");
        fs::remove(dir.file("none.jsonl"));
        const auto run = convert(c.to, {"-n", "--results", resultsFile});
        const std::map<std::string, json> records = RecordsByOut(resultsFile);
        ASSERT_EQ(records.count(output), 1u);
        const json& last = records.at(output);
        const std::string expected = c.expected;
        if (expected == "skipped" || expected == "found") {
            EXPECT_EQ(run.exitCode, 0) << run.err;
            EXPECT_EQ(last.value("status", ""), expected == "found" ? "ok" : "skipped") << last;
            EXPECT_EQ(last.value("found", false), expected == "found") << last;
        } else {
            EXPECT_EQ(run.exitCode, 1) << run.err;
            EXPECT_TRUE(Contains(run.err, "is there but is not this job's complete output")) << run.err;
            EXPECT_TRUE(Contains(run.err, c.expected)) << run.err;
            EXPECT_EQ(last.value("status", ""), "failed") << last;
        }
        EXPECT_EQ(clitest::ReadAll(output), made) << "the output found is left as it was";
    }

    // -y makes the other cut, which a re-run with -n then finds complete.
    ASSERT_EQ(convert(2.5, {"-y", "--results", results.string()}).exitCode, 0);
    EXPECT_NEAR(clitest::FfprobeSeconds(output), 2.0, 0.06);
    const auto again = convert(2.5, {"-n", "--results", results.string()});
    EXPECT_EQ(again.exitCode, 0) << again.err;
    EXPECT_EQ(RecordsByOut(results).at(output).value("status", ""), "skipped");
}

// An end past the input's is its end, with the single conversion's warning; a start at or past the end fails
// its job with the reason, in the message and the results line, and leaves no output; the other jobs run.
TEST_F(CliBatchCut, LateEndsAreClampedAndLateStartsFailTheirJob) {
    struct Case {
        json line;
        double seconds;       // the output's length; 0: the job fails
        const char* message;  // in standard error
    };
    const std::vector<Case> cases = {
        {{{"in", tone}, {"out", "late.wav"}, {"from", 2}, {"to_time", 10}}, 1.0, "--to 10.000 s lies past the end of "},
        {{{"in", tone}, {"out", "past.wav"}, {"from", 5}}, 0, "--from 5.000 s lies past the end of "},
        {{{"in", tone}, {"out", "at.mp3"}, {"from", "0:03"}, {"to_time", 4}},
         0,
         "--from 3.000 s lies past the end of "},
        {{{"in", tone}, {"out", "inside.wav"}, {"from", 1}, {"to_time", 2}}, 1.0, "converted"},
    };
    std::vector<json> lines;
    for (const Case& c : cases) lines.push_back(c.line);
    WriteText(dir.path() / "jobs.jsonl", Lines(lines));
    const auto run = clitest::Sonvey({"convert", "--manifest", dir.file("jobs.jsonl"), "-d", out.string(), "-j", "2",
                                      "--results", results.string()});
    EXPECT_EQ(run.exitCode, 1) << run.err;
    const std::map<std::string, json> records = RecordsByOut(results);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line.dump());
        const fs::path output = out / c.line.at("out").get<std::string>();
        EXPECT_TRUE(Contains(run.err + run.out, c.message)) << run.err;
        ASSERT_EQ(records.count(output.string()), 1u);
        const json& record = records.at(output.string());
        if (c.seconds > 0) {
            EXPECT_EQ(record.value("status", ""), "ok") << record;
            EXPECT_NEAR(clitest::FfprobeSeconds(output.string()), c.seconds, 0.001);
        } else {
            EXPECT_EQ(record.value("status", ""), "failed") << record;
            EXPECT_TRUE(Contains(record.value("reason", ""), c.message)) << record;
            EXPECT_TRUE(Contains(run.err, "cannot convert " + tone + ": " + c.message)) << run.err;
            EXPECT_FALSE(fs::exists(output));
        }
    }
    EXPECT_TRUE(Contains(run.err, "(3.000 s); the stretch ends there")) << run.err;
    EXPECT_FALSE(clitest::HoldsProgramFiles(out));
}

}  // namespace
