/*
 * Maps the errno of a failed write to a reason code with one switch, and a reason code to fixed
 * words with another. Neither keeps state, and both have a default, so an unlisted value still
 * gets an answer.
 */
#include "record/FailureReason.h"

#include <cerrno>

#include "record/SoundFileInfo.h"

// Takes errno as it stands now, so call it straight after the failed write, before a close or
// remove can overwrite it.
int ReasonOfWriteError() { return ReasonOfWriteErrno(errno); }

int ReasonOfWriteErrno(int error) {
    switch (error) {
    case ENOSPC:
    case EDQUOT: return SR_NO_SPACE;
    case ENOENT:
    case ENOTDIR: return SR_NOT_FOUND;
    default: return SR_WRITE_FAILED;
    }
}

const char* ReasonText(int reason) {
    switch (reason) {
    case SR_NONE: return "";
    case SR_NOT_FOUND: return "no such file or folder";
    case SR_NOT_READABLE: return "not readable as its kind";
    case SR_UNKNOWN_EXTENSION: return "no codec reads files of this extension";
    case SR_UNSUPPORTED_TARGET: return "no codec writes the target format";
    case SR_BAD_PARAMETER: return "a record field no codec can use";
    case SR_NO_TRACKS: return "the target record has no tracks";
    case SR_NO_SPACE: return "no space is left on the file system";
    case SR_WRITE_FAILED: return "the output could not be written";
    case SR_STOPPED: return "stopped on request";
    case SR_CUT_SHORT: return "the input is cut short";
    case SR_OUT_OF_MEMORY: return "an allocation or a thread failed inside";
    default: return "the operation failed";
    }
}
