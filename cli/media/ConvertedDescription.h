// What the program says about a file that the generic converter read (no codec claims it): the record that
// describes it, and the lines and JSON object of `info` for any opened file, with the codec that such a
// file's first bytes name where the description knows none.
#pragma once

#include <string>

#include <sonvey/sonvey.h>

#include "cli/Json.h"

namespace cli {

// The record of a file the generic converter decoded: its probe's record (the bit rate of the file), with the
// rate, channels, frames, data size and wave format of the WAV file that the decode gave, under the generic
// converter's code.
CSoundFileInfo ConvertedRecord(const CSoundFileInfo& probed, const CSoundFileInfo& decoded);

// DescribeRecord and DescribeRecordJson, naming the codec of a generic converter's file ("FLAC", "Opus", ...)
// by its first bytes.
std::string DescribeFile(const std::string& name, const std::string& path, const CSoundFileInfo& info);
Json DescribeFileJson(const std::string& name, const std::string& path, const CSoundFileInfo& info);

}  // namespace cli
