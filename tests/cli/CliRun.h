// Helpers of the program's tests: running the program with its standard output and standard error kept
// apart, running it in the background to signal it, and the outside tools that check what it wrote.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace clitest {

struct Run {
    int exitCode = -1;  // 128 + n when ended by signal n without handling it
    std::string out, err;
};

// Runs the program with the arguments and the extra environment ("NAME=value"); waits for it.
Run Sonvey(const std::vector<std::string>& args, const std::vector<std::string>& env = {});

// A run of the program in the background.
class Background {
public:
    // Standard error goes to the file `errors` and standard output to the file `output` (empty: nowhere);
    // standard input comes from the file `input` (empty: the test's own).
    Background(const std::vector<std::string>& args, const std::vector<std::string>& env,
               const std::string& errors = {}, const std::string& input = {}, const std::string& output = {});
    ~Background();
    void Signal(int number);
    // True while the program runs.
    bool Running();
    // Waits for the end; the exit status as Run::exitCode.
    int Wait();

private:
    int m_pid = -1;
    int m_status = -1;
};

// The whole file as text (empty when it cannot be read).
std::string ReadAll(const std::string& path);
// True when the folder holds something of the program's: its temporary folders ("sonvey-..." in TMPDIR), or
// a staging folder beside an output (".sonvey-...").
bool HoldsProgramFiles(const std::filesystem::path& folder);

// A shell command's standard output; *status its exit status.
std::string Shell(const std::string& command, int* status = nullptr);
std::string Quote(const std::string& text);

// True when text holds part.
inline bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Makes a file with ffmpeg from a lavfi source ("sine=frequency=1000:sample_rate=16000:duration=2") and
// the output options ("-c:a pcm_s24le"); false when ffmpeg failed.
bool Ffmpeg(const std::string& source, const std::string& options, const std::string& path);

// What ffprobe says of the first audio stream (or picture) of a file: the values of `entries`
// ("stream=codec_name,sample_rate,channels") as "flac,48000,2", without the line's end.
std::string Ffprobe(const std::string& path, const std::string& entries);
// The container's duration as ffprobe reads it, in seconds; 0 when it gives none.
double FfprobeSeconds(const std::string& path);

// A picture's pixels, as rows of RGB bytes.
struct Picture {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgb;
    const std::uint8_t* At(int x, int y) const { return &rgb[(static_cast<std::size_t>(y) * width + x) * 3]; }
    int Brightness(int x, int y) const { return At(x, y)[0] + At(x, y)[1] + At(x, y)[2]; }
};
// A PNG's size by ffprobe and its pixels decoded by ffmpeg, through the file `raw` in `folder`.
Picture ReadPicture(const std::string& png, const std::string& folder);

}  // namespace clitest
