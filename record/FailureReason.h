// The reason codes of failed calls (SonveyReason, SoundFileInfo.h) as the library's layers give them:
// what a failed write's errno says, and each code's words for a failure that noted none. Internal: not
// installed.
#pragma once

// The reason of a write that just failed, from errno: SR_NO_SPACE on a full file system (or quota),
// SR_NOT_FOUND where a folder on the way is missing, SR_WRITE_FAILED otherwise.
int ReasonOfWriteError();

// The same for an errno value given.
int ReasonOfWriteErrno(int error);

// A few English words for a reason code; "" for SR_NONE.
const char* ReasonText(int reason);
