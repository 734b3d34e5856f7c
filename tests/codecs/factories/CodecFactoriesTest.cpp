// The codec factories and the base slots every codec object answers with.
#include <gtest/gtest.h>

#include <memory>

#include "codecs/dshow/ImportAac.h"
#include "codecs/dshow/ImportAmr.h"
#include "codecs/dshow/ImportConvert.h"
#include "codecs/dshow/ImportOgg.h"
#include "codecs/dshow/ImportWma.h"
#include "codecs/factories/CodecFactories.h"
#include "codecs/mp3/ImportMp3.h"
#include "codecs/wav/ImportWave.h"
#include "facade/AudioImport.h"

namespace {

// Checks which codec object each factory hands out, by reading the format code the object carries,
// and then what such objects answer when called directly. A factory result is a raw pointer that
// the caller must release, so it goes straight into a Codec, which frees it through
// CAudioImport::DeleteImporter instead of a plain delete. CodeOf maps a null Codec to 0, which
// lets the tables list "no codec" as an ordinary expected value.
struct Deleter {
    void operator()(CImportAudio* p) const { CAudioImport::DeleteImporter(p); }
};
using Codec = std::unique_ptr<CImportAudio, Deleter>;

// The format code an object carries, or 0 for none.
DWORD CodeOf(const Codec& codec) { return codec ? codec->m_dwAudioFormat : 0; }

// Several extensions share one code, and upper case must match too, as the WAV and FLAC rows show.
// The near misses "mp" and "wavx" must give 0, so matching on a prefix would fail here.
TEST(CodecFactories, ByExtension) {
    const struct {
        const char16_t* extension;
        DWORD code;
    } cases[] = {
        {u"wav", AF_WAV}, {u"WAV", AF_WAV}, {u"mp3", AF_MP3}, {u"mp2", AF_MP3},   {u"mpeg", AF_MP3},
        {u"aac", AF_AAC}, {u"3gp", AF_AAC}, {u"mp4", AF_AAC}, {u"m4a", AF_AAC},   {u"amr", AF_AMR},
        {u"qcp", AF_AMR}, {u"ogg", AF_OGG}, {u"wma", AF_WMA}, {u"flac", AF_FLAC}, {u"FLAC", AF_FLAC},
        {u"ape", 0},      {u"", 0},         {u"mp", 0},       {u"wavx", 0},
    };
    // The temporary Codec lives until the end of the full expression, so the object is still alive
    // when its code is read.
    for (const auto& c : cases)
        EXPECT_EQ(CodeOf(Codec(CreateImporterByExtension(CString(c.extension)))), c.code)
            << CString(c.extension).ToUtf8();
}

// Each row sends one format through both factories. AF_QCP yields AF_AMR from both, while AF_WMA
// yields AF_WMA from the importer and AF_CONVERT from the converter. For 0xA0000 the importer
// gives nothing, but the converter still falls back to AF_CONVERT.
TEST(CodecFactories, TheTwoFormatTablesDifferOnlyForUnlistedCodesWmaAndOpus) {
    const struct {
        DWORD format;
        DWORD importer;
        DWORD converter;
    } cases[] = {
        {AF_WAV, AF_WAV, AF_WAV},       {AF_MP3, AF_MP3, AF_MP3},     {AF_AMR, AF_AMR, AF_AMR},
        {AF_QCP, AF_AMR, AF_AMR},       {AF_AAC, AF_AAC, AF_AAC},     {AF_M4A, AF_AAC, AF_AAC},
        {AF_OGG, AF_OGG, AF_OGG},       {AF_WMA, AF_WMA, AF_CONVERT}, {AF_FLAC, AF_FLAC, AF_FLAC},
        {AF_OPUS, AF_OPUS, AF_CONVERT}, {AF_CONVERT, 0, AF_CONVERT},  {0, 0, AF_CONVERT},
        {0xA0000, 0, AF_CONVERT},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CodeOf(Codec(CreateImporterByFormat(c.format))), c.importer) << std::hex << c.format;
        EXPECT_EQ(CodeOf(Codec(CreateConverterByFormat(c.format))), c.converter) << std::hex << c.format;
    }
    EXPECT_EQ(CodeOf(Codec(CreateAacConverter())), AF_CONVERT);
}

// The class is checked by dynamic_cast, which also yields null for a null pointer, so a missing
// object fails the same expectation.
TEST(CodecFactories, ObjectsAreOfTheirClassAndCarryTheirReservedValue) {
    Codec aac(CreateImporterByFormat(AF_M4A));
    EXPECT_NE(dynamic_cast<CImportAac*>(aac.get()), nullptr);
    Codec wma(CreateConverterByFormat(AF_WMA));
    EXPECT_NE(dynamic_cast<CImportConvert*>(wma.get()), nullptr);
    EXPECT_EQ(Codec(CreateImporterByFormat(AF_OGG))->m_nReserved, 0);
    EXPECT_EQ(Codec(CreateImporterByFormat(AF_WMA))->m_nReserved, 0);
    EXPECT_EQ(Codec(CreateImporterByFormat(AF_WAV))->m_nReserved, 1);
    EXPECT_EQ(Codec(CreateImporterByFormat(AF_MP3))->m_nErrorCode, 0);
}

TEST(CodecFactories, BaseSlotsFailPlainlyAndStopSetsTheFlag) {
    Codec convert(CreateAacConverter());
    CSoundFileInfo a, b;
    // Slots that the generic converter leaves to the base.
    EXPECT_EQ(convert->GetPCMData(&a, nullptr, 1), 0);
    EXPECT_EQ(convert->SaveFile(&a, &b, nullptr), 0);
    EXPECT_EQ(convert->EncodeFile(CString(u"/x.wav"), &b, nullptr, 0), 0);
    EXPECT_EQ(convert->ConvertToMP3(&a, &b, nullptr, 0), 0);
    EXPECT_EQ(convert->ConvertToWaveStepped(&a, &b, nullptr, 0, 3), 0);
    Codec wave(CreateImporterByFormat(AF_WAV));
    EXPECT_EQ(wave->ConvertToWave(&a, &b, nullptr, 0), 0);  // WAV sources are not converted to WAV
    EXPECT_EQ(wave->m_bStop.load(), 0);
    // The flag is read as 0 just before this call, so the 1 read afterwards can only come from
    // SetStopProcess.
    wave->SetStopProcess();
    EXPECT_EQ(wave->m_bStop.load(), 1);
}

}  // namespace
