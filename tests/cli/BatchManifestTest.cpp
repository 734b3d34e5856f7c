// Batches from a manifest: JSON Lines in (a file or standard input), shards of it run by separate worker
// processes, a re-run with -n that does only what is missing, the results manifest they append to, and the
// recipes of examples/batch run as written.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "CliRun.h"
#include "support/TestFiles.h"

namespace {

namespace fs = std::filesystem;
using clitest::Contains;
using nlohmann::json;
using testsupport::ScratchDir;

// The variables --shard auto reads, cleared so that a test run under a batch engine sees only its own.
void ClearEngineVariables() {
    for (const char* name :
         {"SLURM_ARRAY_TASK_ID", "SLURM_ARRAY_TASK_MIN", "SLURM_ARRAY_TASK_MAX", "SLURM_ARRAY_TASK_COUNT",
          "SLURM_ARRAY_TASK_STEP", "JOB_COMPLETION_INDEX", "PARALLEL_SEQ", "SONVEY_SHARD_COUNT"})
        ::unsetenv(name);
}

void WriteText(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// Every line of a results file, each of which must end in a line break and hold a JSON object.
std::vector<json> ReadRecords(const fs::path& path) {
    const std::string text = clitest::ReadAll(path.string());
    std::vector<json> records;
    EXPECT_TRUE(text.empty() || text.back() == '\n') << "a line without its end: " << text;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        const json record = json::parse(text.substr(start, end - start), nullptr, false);
        EXPECT_TRUE(record.is_object()) << text.substr(start, end - start);
        records.push_back(record);
    }
    return records;
}

// `count` short tones of their own frequencies, tone0.wav ..., and a manifest that converts each to MP3 as
// out/N.mp3.
std::string ToneManifest(const ScratchDir& dir, int count) {
    std::string manifest;
    for (int i = 0; i < count; ++i) {
        const std::string tone = dir.file("tone" + std::to_string(i) + ".wav");
        testsupport::WriteTestWav(tone, 22050, 1, 16,
                                  testsupport::SineTone(22050, 1, 22050 * 3 / 10, 300 + 20 * i, 0.4));
        manifest += json{{"in", tone}, {"out", std::to_string(i) + ".mp3"}, {"id", i}}.dump() + "\n";
    }
    return manifest;
}

// Holds an fcntl write lock of a whole file, as the program takes one to append a results line.
class HeldLock {
public:
    explicit HeldLock(const std::string& path) : m_fd(::open(path.c_str(), O_RDWR | O_CREAT, 0644)) {
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        m_locked = m_fd >= 0 && ::fcntl(m_fd, F_SETLKW, &lock) == 0;
    }
    ~HeldLock() { Release(); }
    bool Locked() const { return m_locked; }
    void Release() {
        if (m_fd >= 0) ::close(m_fd);  // closing drops the lock
        m_fd = -1;
    }

private:
    int m_fd;
    bool m_locked = false;
};

// Three workers over one manifest, each its own shard, appending to one results file. While the test holds
// the file's lock each worker stops at its first results line, after its first output is in place; worker 1
// is killed there (with -j 2, its other running job converted or converting into its staging folder) and
// started again with -n. Every job must then have run to completion exactly once: one "ok" line each, the
// killed worker's output in place found complete by its length, its staged one converted again.
TEST(CliBatchManifest, ShardWorkersCoverTheManifestOnceThroughAKillAndARestart) {
    ClearEngineVariables();
    ScratchDir dir;
    constexpr int kJobs = 15, kWorkers = 3;
    const fs::path out = dir.path() / "out", results = dir.path() / "results.jsonl";
    fs::create_directories(out);
    const std::string manifest = dir.file("jobs.jsonl");
    WriteText(manifest, ToneManifest(dir, kJobs));
    const auto worker = [&](int k, const std::vector<std::string>& more = {}) {
        std::vector<std::string> args = {"convert",
                                         "--manifest",
                                         manifest,
                                         "-d",
                                         out.string(),
                                         "--shard",
                                         std::to_string(k) + "/" + std::to_string(kWorkers),
                                         "--results",
                                         results.string(),
                                         "-j",
                                         "2",
                                         "-q"};
        args.insert(args.end(), more.begin(), more.end());
        return args;
    };

    HeldLock lock(results.string());
    ASSERT_TRUE(lock.Locked());
    std::vector<std::unique_ptr<clitest::Background>> workers;
    for (int k = 0; k < kWorkers; ++k)
        workers.push_back(std::make_unique<clitest::Background>(worker(k), std::vector<std::string>{},
                                                                dir.file("err" + std::to_string(k))));
    // Once worker 1 has put one output in place (that of whichever of its first two jobs ended first), it
    // waits for the lock to write that job's line.
    int committed = -1;
    while (committed < 0) {
        for (int i = 1; i < kJobs; i += kWorkers)
            if (fs::exists(out / (std::to_string(i) + ".mp3"))) committed = i;
        ASSERT_TRUE(committed >= 0 || workers[1]->Running()) << clitest::ReadAll(dir.file("err1"));
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    workers[1]->Signal(SIGKILL);
    EXPECT_EQ(workers[1]->Wait(), 128 + SIGKILL);
    lock.Release();
    for (int k : {0, 2}) EXPECT_EQ(workers[k]->Wait(), 0) << clitest::ReadAll(dir.file("err" + std::to_string(k)));
    for (int i = 1; i < kJobs; i += kWorkers)
        EXPECT_EQ(fs::exists(out / (std::to_string(i) + ".mp3")), i == committed) << "job " << i;

    const auto restarted = clitest::Sonvey(worker(1, {"-n"}));
    EXPECT_EQ(restarted.exitCode, 0) << restarted.err;

    const std::vector<json> records = ReadRecords(results);
    std::map<int, std::vector<json>> byJob;
    for (const json& record : records) byJob[record.value("id", -1)].push_back(record);
    ASSERT_EQ(byJob.size(), static_cast<std::size_t>(kJobs)) << clitest::ReadAll(results.string());
    for (int i = 0; i < kJobs; ++i) {
        SCOPED_TRACE("job " + std::to_string(i));
        ASSERT_EQ(byJob[i].size(), 1u) << clitest::ReadAll(results.string());
        const json& record = byJob[i][0];
        EXPECT_EQ(record["status"], "ok");
        EXPECT_EQ(record["shard"], std::to_string(i % kWorkers) + "/" + std::to_string(kWorkers));
        EXPECT_EQ(record["line"], i + 1);
        EXPECT_EQ(record.value("found", false), i == committed) << "only the killed worker's output in place is found";
        const std::string path = (out / (std::to_string(i) + ".mp3")).string();
        EXPECT_EQ(record["out"], path);
        EXPECT_EQ(record["format"], "MP3");
        EXPECT_EQ(record["sample_rate"], 22050);
        EXPECT_EQ(record["channels"], 1);
        EXPECT_EQ(record["bytes"], fs::file_size(path));
        EXPECT_NEAR(record["duration"].get<double>(), 0.3, 0.001);
        EXPECT_EQ(clitest::Ffprobe(path, "stream=codec_name,sample_rate,channels"), "mp3,22050,1");
        EXPECT_NEAR(clitest::FfprobeSeconds(path), 0.3, 0.1);  // with the encoder's delay and padding
    }

    // Run again with -n, every job is complete by its results line: nothing is converted, each job gets a
    // "skipped" line and keeps its one "ok" line.
    std::map<std::string, fs::file_time_type> written;
    for (const auto& entry : fs::directory_iterator(out))
        if (entry.is_regular_file()) written[entry.path().string()] = entry.last_write_time();
    for (int k = 0; k < kWorkers; ++k) {
        const auto again = clitest::Sonvey(worker(k, {"-n"}));
        EXPECT_EQ(again.exitCode, 0) << again.err;
    }
    const std::vector<json> after = ReadRecords(results);
    ASSERT_EQ(after.size(), records.size() + kJobs);
    for (std::size_t i = records.size(); i < after.size(); ++i) EXPECT_EQ(after[i]["status"], "skipped") << after[i];
    for (const auto& [path, time] : written) EXPECT_EQ(fs::last_write_time(path), time) << path;
}

// Lines that are no job are reported with their numbers (counted from 1, blank lines included) and recorded
// as "invalid"; the other lines run. The manifest comes from standard input, and its results go to a file
// whose last line a killed writer left without its end: the first new record starts a line of its own.
TEST(CliBatchManifest, InvalidLinesAreReportedByNumberAndTheRestRun) {
    ClearEngineVariables();
    ScratchDir dir;
    const std::string tone = dir.file("tone.wav");
    testsupport::WriteTestWav(tone, 8000, 1, 16, testsupport::SineTone(8000, 1, 4000, 440, 0.4));
    const fs::path out = dir.path() / "out";
    fs::create_directories(out);
    struct Bad {
        std::string line, reason;
    };
    const std::vector<Bad> bad = {
        {"{\"in\": ", "not JSON"},
        {"[1, 2]", "one JSON object"},
        {"{\"out\": \"x.mp3\"}", "no \"in\""},
        {"{\"in\": \"" + tone + "\", \"bitrat\": 128}", "unknown field \"bitrat\""},
        {"{\"in\": \"" + tone + "\", \"rate44k\": \"yes\"}", "\"rate44k\" takes true or false"},
        {"{\"in\": \"" + tone + "\", \"bitrate\": 999}", "--bitrate needs a whole number from 8 to 320"},
        {"{\"in\": \"" + tone + "\", \"to\": \"xyz\"}", "cannot write 'xyz'"},
        {"{\"in\": \"" + tone + "\", \"from\": \"1:xx\"}", "\"from\" needs a time"},
        {"{\"in\": \"" + tone + "\", \"from\": 2, \"to_time\": 1}", "--from must come before --to"},
        {"{\"in\": \"" + tone + "\", \"to_time\": 0.2, \"limit\": 0.1, \"to\": \"wav\"}",
         "--limit and --steps convert whole files"},
        {"{\"in\": \"" + tone + "\", \"out\": \"n.wav\", \"tags\": {\"title\": \"T\"}}", "tags"},
    };
    // The good lines: one named by the batch (-d, -t), one with its own name, format and tags.
    std::string manifest = json{{"in", tone}}.dump() + "\n\n";
    for (const Bad& b : bad) manifest += b.line + "\n";
    manifest += json{{"in", tone}, {"out", "tagged.m4a"}, {"tags", {{"title", "From the line"}}}}.dump() + "\n";
    WriteText(dir.path() / "jobs.jsonl", manifest);
    const fs::path results = dir.path() / "results.jsonl";
    WriteText(results, "{\"in\": \"cut short");

    clitest::Background run(
        {"convert", "--manifest", "-", "-d", out.string(), "-t", "mp3", "--results", results.string(), "-q"}, {},
        dir.file("err"), dir.file("jobs.jsonl"));
    EXPECT_EQ(run.Wait(), 1);
    const std::string err = clitest::ReadAll(dir.file("err"));
    for (std::size_t i = 0; i < bad.size(); ++i) {
        const std::string prefix = "standard input:" + std::to_string(i + 3) + ": ";
        const auto at = err.find(prefix);
        ASSERT_NE(at, std::string::npos) << prefix << "\n" << err;
        const std::string message = err.substr(at, err.find('\n', at) - at);
        EXPECT_TRUE(Contains(message, bad[i].reason)) << message;
        EXPECT_TRUE(Contains(message, "the line is skipped")) << message;
    }
    EXPECT_EQ(clitest::Ffprobe((out / "tone.mp3").string(), "stream=codec_name"), "mp3");
    EXPECT_EQ(clitest::Ffprobe((out / "tagged.m4a").string(), "stream=codec_name"), "aac");
    EXPECT_EQ(clitest::Ffprobe((out / "tagged.m4a").string(), "format_tags=title"), "From the line");

    const std::string text = clitest::ReadAll(results.string());
    ASSERT_EQ(text.rfind("{\"in\": \"cut short\n", 0), 0u) << text;
    std::vector<json> records;
    std::size_t start = text.find('\n') + 1;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        records.push_back(json::parse(text.substr(start, end - start)));
    ASSERT_EQ(records.size(), bad.size() + 2) << text;
    std::map<std::string, int> statuses;
    for (const json& record : records) {
        ++statuses[record["status"]];
        if (record["status"] == "invalid") {
            const std::size_t line = record["line"];
            ASSERT_GE(line, 3u);
            ASSERT_LT(line - 3, bad.size());
            EXPECT_TRUE(Contains(record["reason"], bad[line - 3].reason)) << record;
        }
    }
    EXPECT_EQ(statuses, (std::map<std::string, int>{{"invalid", static_cast<int>(bad.size())}, {"ok", 2}}));

    // A manifest that cannot be read is a failure, not an empty batch.
    for (const fs::path& unreadable : {dir.path(), dir.path() / "missing.jsonl"}) {
        const auto none =
            clitest::Sonvey({"convert", "--manifest", unreadable.string(), "-d", out.string(), "-t", "mp3"});
        EXPECT_EQ(none.exitCode, 1) << unreadable;
        EXPECT_TRUE(Contains(none.err, "the manifest " + unreadable.string())) << none.err;
    }
}

// With -n an output found at a job's name is taken as complete only when it is: a results line of the same
// input and settings and size, or, with no results line, the input's length. Anything else is refused and
// left as it was, and -y converts it again.
TEST(CliBatchManifest, ResumeTakesOnlyCompleteOutputs) {
    ClearEngineVariables();
    ScratchDir dir;
    const std::string tone = dir.file("tone.wav");
    testsupport::WriteTestWav(tone, 16000, 1, 16, testsupport::SineTone(16000, 1, 16000, 440, 0.4));
    const fs::path out = dir.path() / "out", results = dir.path() / "results.jsonl";
    fs::create_directories(out);
    const std::string manifest = dir.file("jobs.jsonl");
    const auto convert = [&](int bitrate, const std::vector<std::string>& more) {
        WriteText(manifest, json{{"in", tone}, {"out", "a.mp3"}, {"bitrate", bitrate}}.dump() + "\n");
        std::vector<std::string> args = {"convert", "--manifest", manifest, "-d", out.string(), "-q"};
        args.insert(args.end(), more.begin(), more.end());
        return clitest::Sonvey(args);
    };
    const std::string output = (out / "a.mp3").string();
    ASSERT_EQ(convert(128, {"--results", results.string()}).exitCode, 0);
    const std::string complete = clitest::ReadAll(output);
    ASSERT_FALSE(complete.empty());

    struct Case {
        const char* what;
        std::string bytes;     // the output left at its name before the re-run
        bool recorded;         // the re-run reads the results file
        int bitrate;           // the re-run's settings
        const char* expected;  // the outcome: "skipped", "found", or words of the refusal
    };
    const std::vector<Case> cases = {
        {"recorded", complete, true, 128, "skipped"},
        {"measured without results", complete, false, 128, "found"},
        {"recorded with other settings", complete, true, 96, "of another input or other settings"},
        {"recorded but cut short since", complete.substr(0, complete.size() / 2), true, 128, "not the size"},
        {"cut short, no results", complete.substr(0, complete.size() / 2), false, 128, "fewer frames than its header"},
        {"not audio, no results", std::string(2000, 'x'), false, 128, "no readable MP3 file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteText(output, c.bytes);
        const fs::path copy = dir.path() / "results-copy.jsonl";
        fs::copy_file(results, copy, fs::copy_options::overwrite_existing);
        // A line of another program's, whose members are not what this one writes, is passed over.
        std::ofstream(copy, std::ios::app) << "{\"status\": 1, \"in\": 2, \"out\": [], \"bytes\": \"x\"}\n";
        const std::string resultsFile = c.recorded ? copy.string() : dir.file("none.jsonl");
        fs::remove(dir.file("none.jsonl"));
        const auto run = convert(c.bitrate, {"-n", "--results", resultsFile});
        const std::vector<json> records = ReadRecords(resultsFile);
        ASSERT_FALSE(records.empty());
        const json& last = records.back();
        if (std::string(c.expected) == "skipped" || std::string(c.expected) == "found") {
            EXPECT_EQ(run.exitCode, 0) << run.err;
            EXPECT_EQ(last["status"], c.expected == std::string("found") ? "ok" : "skipped") << last;
            EXPECT_EQ(last.value("found", false), c.expected == std::string("found")) << last;
        } else {
            EXPECT_EQ(run.exitCode, 1) << run.err;
            EXPECT_TRUE(Contains(run.err, "is there but is not this job's complete output")) << run.err;
            EXPECT_TRUE(Contains(run.err, c.expected)) << run.err;
            EXPECT_EQ(last["status"], "failed") << last;
        }
        EXPECT_EQ(clitest::ReadAll(output), c.bytes) << "the output found is left as it was";
        EXPECT_FALSE(clitest::HoldsProgramFiles(out));
    }
    // -y replaces what -n refused.
    ASSERT_EQ(convert(96, {"-y"}).exitCode, 0);
    EXPECT_EQ(clitest::Ffprobe(output, "stream=codec_name,bit_rate"), "mp3,96000");
}

// --shard auto takes the worker's share from the batch engine's variables (shown by which lines of a
// manifest of lines that are no job the worker reports), or refuses, naming the variable.
TEST(CliBatchManifest, ShardAutoReadsTheEnginesVariables) {
    ClearEngineVariables();
    ScratchDir dir;
    const std::string manifest = dir.file("jobs.jsonl");
    std::string lines;
    for (int i = 0; i < 8; ++i) lines += "x\n";
    WriteText(manifest, lines);
    struct Case {
        std::vector<std::string> env;
        std::string shard;
        std::string expected;  // the lines the worker takes ("3 7"), or words of the refusal
    };
    const std::vector<Case> cases = {
        {{}, "3/4", "4 8"},
        {{"SLURM_ARRAY_TASK_ID=3", "SLURM_ARRAY_TASK_MIN=1", "SLURM_ARRAY_TASK_MAX=4"}, "auto", "3 7"},
        {{"SLURM_ARRAY_TASK_ID=0", "SLURM_ARRAY_TASK_MIN=0", "SLURM_ARRAY_TASK_COUNT=3"}, "auto", "1 4 7"},
        {{"SLURM_ARRAY_TASK_ID=4", "SLURM_ARRAY_TASK_MIN=0", "SLURM_ARRAY_TASK_MAX=6", "SLURM_ARRAY_TASK_STEP=2"},
         "auto",
         "3 7"},
        {{"JOB_COMPLETION_INDEX=1", "SONVEY_SHARD_COUNT=3"}, "auto", "2 5 8"},
        {{"JOB_COMPLETION_INDEX=1"}, "auto/3", "2 5 8"},
        {{"PARALLEL_SEQ=2"}, "auto/2", "2 4 6 8"},
        {{}, "auto", "none of SLURM_ARRAY_TASK_ID, JOB_COMPLETION_INDEX and PARALLEL_SEQ"},
        {{"JOB_COMPLETION_INDEX=1"}, "auto", "JOB_COMPLETION_INDEX is set but the number of workers is not"},
        {{"JOB_COMPLETION_INDEX=1", "SONVEY_SHARD_COUNT=3"}, "auto/4", "SONVEY_SHARD_COUNT gives 3 workers"},
        {{"SLURM_ARRAY_TASK_ID=2", "SLURM_ARRAY_TASK_COUNT=4"}, "auto", "SLURM_ARRAY_TASK_MIN is not set"},
        {{"SLURM_ARRAY_TASK_ID=1", "SLURM_ARRAY_TASK_MIN=0", "SLURM_ARRAY_TASK_MAX=2", "SLURM_ARRAY_TASK_COUNT=4"},
         "auto",
         "SLURM_ARRAY_TASK_MAX gives 3 workers, but 4"},
        {{"SLURM_ARRAY_TASK_ID=1", "SLURM_ARRAY_TASK_MIN=0", "SLURM_ARRAY_TASK_MAX=2", "PARALLEL_SEQ=1"},
         "auto",
         "both SLURM_ARRAY_TASK_ID and PARALLEL_SEQ are set"},
        {{"PARALLEL_SEQ=5"}, "auto/4", "PARALLEL_SEQ is 5, past the 4 workers"},
        {{"JOB_COMPLETION_INDEX=one", "SONVEY_SHARD_COUNT=3"}, "auto", "JOB_COMPLETION_INDEX is 'one'"},
        {{}, "4/4", "K counts from 0 to N-1"},
        {{}, "1/0", "--shard needs K/N"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("--shard " + c.shard + " " + testing::PrintToString(c.env));
        const auto run = clitest::Sonvey(
            {"convert", "--manifest", manifest, "-d", dir.path().string(), "-t", "mp3", "--shard", c.shard}, c.env);
        if (c.expected.find_first_not_of("0123456789 ") != std::string::npos) {
            EXPECT_EQ(run.exitCode, 2) << run.err;
            EXPECT_TRUE(Contains(run.err, c.expected)) << run.err;
            continue;
        }
        EXPECT_EQ(run.exitCode, 1) << run.err;
        std::string taken;
        for (int line = 1; line <= 8; ++line)
            if (Contains(run.err, "jobs.jsonl:" + std::to_string(line) + ": not JSON"))
                taken += (taken.empty() ? "" : " ") + std::to_string(line);
        EXPECT_EQ(taken, c.expected) << run.err;
    }
}

// The recipes of examples/batch run as written on this machine: the GNU parallel line with the local host
// for its hosts, and the Slurm array script as its 16 tasks, started here with the variables Slurm gives
// them. Each converts every job of one manifest (its inputs relative to the working folder) exactly once
// into one results manifest, and run again skips every job.
TEST(CliBatchManifest, TheRecipesConvertEveryJobOnce) {
    ClearEngineVariables();
    constexpr int kJobs = 20;
    const std::string examples = SONVEY_EXAMPLES;
    const std::string path = "PATH=" + clitest::Quote(fs::path(SONVEY_CLI).parent_path().string()) + ":\"$PATH\" ";
    const std::vector<std::pair<std::string, std::string>> recipes = {
        {"parallel", path + "bash " + clitest::Quote(examples + "/parallel.sh") + " jobs.jsonl mp3 :"},
        {"slurm",
         "for k in $(seq 0 15); do SLURM_ARRAY_TASK_ID=$k SLURM_ARRAY_TASK_MIN=0 SLURM_ARRAY_TASK_MAX=15 "
         "SLURM_ARRAY_TASK_COUNT=16 " +
             path + "bash " + clitest::Quote(examples + "/slurm-array.sh") + " jobs.jsonl mp3 & done; wait"},
    };
    for (const auto& [name, command] : recipes) {
        SCOPED_TRACE(name);
        ScratchDir dir;
        fs::create_directories(dir.path() / "in");
        std::string manifest;
        for (int i = 0; i < kJobs; ++i) {
            const std::string tone = "in/tone" + std::to_string(i) + ".wav";
            testsupport::WriteTestWav(dir.file(tone), 44100, 2, 16,
                                      testsupport::SineTone(44100, 2, 8820, 400 + 10 * i, 0.4));
            manifest += json{{"in", tone}, {"id", i}}.dump() + "\n";
        }
        WriteText(dir.path() / "jobs.jsonl", manifest);
        const std::string run = "cd " + clitest::Quote(dir.path().string()) + " && (" + command + ") 2>&1";
        int status = -1;
        const std::string said = clitest::Shell(run, &status);
        ASSERT_EQ(status, 0) << said;

        const fs::path results = dir.path() / "mp3" / "results.jsonl";
        const std::vector<json> records = ReadRecords(results);
        std::map<int, int> ok;
        for (const json& record : records) {
            EXPECT_EQ(record["status"], "ok") << record;
            ++ok[record.value("id", -1)];
        }
        ASSERT_EQ(ok.size(), static_cast<std::size_t>(kJobs)) << clitest::ReadAll(results.string());
        for (int i = 0; i < kJobs; ++i) {
            EXPECT_EQ(ok[i], 1) << "job " << i;
            const std::string output = (dir.path() / "mp3" / ("tone" + std::to_string(i) + ".mp3")).string();
            EXPECT_EQ(clitest::Ffprobe(output, "stream=codec_name,bit_rate"), "mp3,192000") << output;
        }

        const std::string again = clitest::Shell(run, &status);
        ASSERT_EQ(status, 0) << again;
        const std::vector<json> after = ReadRecords(results);
        ASSERT_EQ(after.size(), records.size() + kJobs);
        for (std::size_t i = records.size(); i < after.size(); ++i)
            EXPECT_EQ(after[i]["status"], "skipped") << after[i];
    }
}

}  // namespace
