#include "codecs/factories/FormatTable.h"

#include <iterator>

#include "record/SoundFileInfo.h"

namespace {

// Ogg Vorbis and WMA are read only: their codec objects do not save. QCP files are written as QCELP-13K.
const SAudioFormatEntry kFormats[] = {
    {u"wav", AF_WAV, u"WAV", TRUE, TRUE},         {u"mp3", AF_MP3, u"MP3", TRUE, TRUE},
    {u"mp2", AF_MP3, u"MP3", FALSE, TRUE},        {u"mpeg", AF_MP3, u"MP3", FALSE, TRUE},
    {u"aac", AF_AAC, u"AAC", TRUE, TRUE},         {u"3gp", AF_AAC, u"AAC", FALSE, TRUE},
    {u"mp4", AF_AAC, u"AAC", FALSE, TRUE},        {u"m4a", AF_M4A, u"M4A", TRUE, TRUE},
    {u"amr", AF_AMR, u"AMR", TRUE, TRUE},         {u"qcp", AF_QCP, u"QCP", TRUE, TRUE},
    {u"ogg", AF_OGG, u"Ogg Vorbis", TRUE, FALSE}, {u"wma", AF_WMA, u"WMA", TRUE, FALSE},
    {u"flac", AF_FLAC, u"FLAC", TRUE, TRUE},      {u"opus", AF_OPUS, u"Opus", TRUE, TRUE},
};

}  // namespace

const SAudioFormatEntry* GetAudioFormatTable(int* pnCount) {
    if (pnCount) *pnCount = static_cast<int>(std::size(kFormats));
    return kFormats;
}
