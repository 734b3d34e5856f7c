// The first steps of the commands that read a file: check the input (and prepare the output of those that
// write one); for those that work on the file's tracks, check the --temp folder, make the temporary folder,
// then open and decode the file into track files there through the facade.
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include <sonvey/sonvey.h>

#include "cli/OutputFile.h"
#include "cli/TempFolder.h"
#include "cli/terminal/StandardStreams.h"

namespace cli {

struct DecodedFile {
    // Declared first so the folders outlive the tracks that name files in them: the track files', and the
    // program's own for the WAV file that the generic converter made of a file no codec claims.
    std::optional<TempFolder> folder, converted;
    CSoundFileInfo info;
    // The record that describes the file read: `info`, or for a file the generic converter decoded, its
    // ConvertedRecord.
    CSoundFileInfo described;
    // The host owns the list the codec made.
    std::unique_ptr<CTrackList> list;
};

// Empty when `path` names a file, else the refusal: "no such file: PATH", or what it names instead (a folder,
// a device).
std::string NotAFile(const std::string& path);

// Checks that `path` names a file the library may be given: a file (see NotAFile), whatever bytes its name holds. Its
// format is not checked here: a file no codec claims goes to the generic converter, which tries whatever the
// platform plays. An empty text when it may, else the refusal.
std::string CheckInput(const std::string& path);

// For a command that reads one file and writes one: resolves the input `name` through `standardInput` ("-" is
// standard input) into *path, checks it, then prepares `output` against it. An empty text when both are
// ready, else the refusal (the first met).
std::string PrepareInputAndOutput(const std::string& name, StandardInput& standardInput, OutputFile& output,
                                  std::string* path);

// The first step for a file no codec claims (see ClaimedByCodec): the generic converter decodes `path` into
// the 16-bit WAV file `wave`, which the command then takes as it takes any WAV file. `probed` is the record
// the converter filled when it opened the file; its format code stays AF_CONVERT. An empty text on success,
// else why nothing was decoded ("stopped" after a stop request).
std::string DecodeThroughConverter(CAudioImport& facade, CWnd* wnd, const std::atomic<bool>& stop,
                                   const std::string& path, const std::string& wave, CSoundFileInfo& probed);

// Why the generic converter gave nothing for `path`, from the record its probe left: no audio stream (its
// probe leaves no format for a file without sound), or no decoder for the file.
std::string ConverterFailure(const std::string& path, const CSoundFileInfo& probed);

// DecodeFile's steps on a worker's facade (a batch's job): PrepareDecode checks the input and the --temp
// folder and makes the temporary folders; DecodeWith then opens and decodes the file into `out`. Each gives
// an empty text on success, else the failure as DecodeFile reports it ("stopped" after a stop request).
std::string PrepareDecode(const std::string& path, const std::optional<std::string>& temp, const std::string& purpose,
                          DecodedFile& out);
std::string DecodeWith(CAudioImport& facade, CWnd* wnd, const std::atomic<bool>& stop, const std::string& path,
                       DecodedFile& out);

// Decodes `path` into `out` with a progress bar (none when quiet), the track files going to `temp` or else to
// a fresh folder named after `purpose`; a file no codec claims is decoded through the generic converter
// first (DecodeThroughConverter), its WAV file kept in a folder of the program's own. Returns 0 when the file was
// decoded, otherwise the exit code after reporting the failure; `stopped` says what a signal left undone.
int DecodeFile(const std::string& path, const std::optional<std::string>& temp, const std::string& purpose, bool quiet,
               const std::string& stopped, DecodedFile& out);

// Empty when a cut may start at `from` seconds of `in`, which holds `total` seconds; else why it may not.
std::string StartPastEnd(double from, double total, const std::string& in);
// The end of a cut asked to end at `to` seconds of `in`, which holds `total` seconds at `rate` frames a
// second: an end past the sound is its end, as in sox and ffmpeg, with a warning; one given as the sound's
// length may pass it by a rounding error, which is no news.
double CutEnd(double to, double total, unsigned long rate, const std::string& in);

}  // namespace cli
