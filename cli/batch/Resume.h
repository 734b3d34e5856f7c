// The resume check of a batch run with -n: a job whose output is already there and complete is not run
// again. An output is complete when its last "ok" results line says it was made from the same input with the
// same settings and the file still has the size that line records; or, when no results line names it, when
// it opens and its length is that of the input's stretch it holds (the whole input, the --limit's when shorter,
// or the cut's) within one frame of the output's codec.
// An output whose results line tells another input, other settings or another size is not. An output left
// by a worker that was stopped or killed is never in place (its work goes to a staging file beside it), so
// what is found at the output's name is either complete or not the program's.
#pragma once

#include <map>
#include <string>
#include <vector>

#include <sonvey/sonvey.h>

#include "cli/Json.h"
#include "cli/batch/WrittenFile.h"

namespace cli {

// The "ok" lines of an earlier run's results manifest, by output.
class RecordedResults {
public:
    RecordedResults() = default;
    explicit RecordedResults(const std::vector<Json>& records);
    // The last "ok" line for `out`; null when there is none.
    const Json* Completed(const std::string& out) const;

private:
    std::map<std::string, Json> m_done;  // the last "ok" line of each output
};

struct ResumeJob {
    std::string in, out;
    DWORD format = 0;
    Json settings;  // as the results lines record them
    // The stretch of the input the output holds, in seconds: from `fromSeconds` (a cut's start) to
    // `toSeconds` (--limit, or a cut's end; 0: the input's end, as is any end past it).
    double fromSeconds = 0, toSeconds = 0;
};

enum class Completion {
    Missing,     // nothing at the output's name
    Recorded,    // a results line says it is complete
    Measured,    // no results line, but its length is the expected one
    Unfinished,  // something is there that is not the complete output
};

struct ResumeCheck {
    Completion completion = Completion::Missing;
    std::string why;      // for Unfinished: what is wrong with it
    WrittenFile written;  // for Measured: what the output holds
    Json record;          // for Recorded: the results line that says so
};

ResumeCheck CheckResume(const ResumeJob& job, const RecordedResults& results);

}  // namespace cli
