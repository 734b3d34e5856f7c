// sonvey save: decodes a file, optionally cuts it, and saves it in the output's format.
#pragma once

#include <atomic>
#include <optional>
#include <string>

#include <sonvey/sonvey.h>

#include "cli/Arguments.h"
#include "cli/TagOptions.h"

namespace cli {

int RunSave(const Arguments& args);

// What a save is asked to do; `sonvey convert IN OUT --from T --to T` saves its cut with these as well.
struct SaveOptions {
    std::string in, out;
    bool quiet = false, overwrite = false;
    std::optional<std::string> temp;
    DWORD format = 0;
    long rate = 0, channels = 0;    // 0: the source's
    DWORD bitRate = 0;              // 0: the encoder's default
    DWORD rateMode = MP3_RATE_CBR;  // the target's dwReserved: how MP3 output spends the bits
    std::optional<double> from, to;
    TagOptions tags;  // what the output's tags are
    bool Cuts() const { return from || to; }
};

// The rates a save takes: those the library's converter and its records take in full.
constexpr long kLowestSaveRate = 1000, kHighestSaveRate = 384000;

// Throws UsageError for a cut whose end does not come after its start.
void CheckCut(const std::optional<double>& from, const std::optional<double>& to);

// Decodes o.in, keeps the stretch asked for, and saves it as o.out; the exit code.
int SaveAs(const SaveOptions& o);

// SaveAs's work on a worker's facade (a batch's job), o.in being a file: decodes it, keeps the stretch asked
// for, and saves it as `staging` with its tags. An empty text on success, else the failure ("stopped" after a
// stop request).
std::string SaveWith(CAudioImport& facade, CWnd* wnd, const std::atomic<bool>& stop, const SaveOptions& o,
                     const std::string& staging);

}  // namespace cli
