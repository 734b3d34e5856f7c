// The sound file record: defaults, the binding layout of every exported record, copies, the format tables and
// temporary names.
#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "codecs/factories/FormatTable.h"
#include "facade/AudioImport.h"
#include "platform/win32/Files.h"
#include "record/SoundFileInfo.h"
#include "record/TempExtension.h"
#include "support/TestFiles.h"
#include "tracks/Track.h"
#include "tracks/TrackList.h"

namespace {

using testsupport::ScratchDir;

TEST(SoundFileInfo, DefaultsAreTwoChannelsAndZeroElsewhere) {
    const CSoundFileInfo info;
    EXPECT_TRUE(info.strFilePath.IsEmpty() && info.strWavePath.IsEmpty() && info.strTempFolder.IsEmpty());
    EXPECT_EQ(info.pTrackList, nullptr);
    EXPECT_EQ(info.pData, nullptr);
    EXPECT_EQ(info.wChannels, 2);
    EXPECT_EQ(info.wfx.nChannels, 2);
    EXPECT_EQ(info.wSampleRate, 0);
    EXPECT_EQ(info.wfx.nSamplesPerSec, 0u);
    EXPECT_EQ(info.wfx.wFormatTag | info.wfx.nBlockAlign | info.wfx.wBitsPerSample | info.wfx.cbSize, 0);
    EXPECT_EQ(info.dwAudioFormat | info.dwDataSize | info.dwBitRate | info.dwFrames | info.dwDuration |
                  info.dwReserved | info.dwReserved2 | info.dwReserved3 | info.ullDataSize,
              0u);
}

// Hosts are compiled against these declarations and read and write the fields in place, so the layout of
// every exported record is binding: sizes, alignments and offsets as x86-64 Linux gives them under g++ and
// clang (both with libstdc++, whose std::u16string makes a CString 32 bytes). A change that moves a field,
// widens one, or lets the compiler pad differently fails the build here.
// CTrack and CAudioImport mix public and private members, which makes offsetof conditionally supported; both
// compilers support it for classes without virtual bases, and only they are asked here.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(sizeof(CString) == 32 && alignof(CString) == 8);

static_assert(sizeof(WAVEFORMATEX) == 18 && alignof(WAVEFORMATEX) == 1);
static_assert(offsetof(WAVEFORMATEX, wFormatTag) == 0 && offsetof(WAVEFORMATEX, nChannels) == 2 &&
              offsetof(WAVEFORMATEX, nSamplesPerSec) == 4 && offsetof(WAVEFORMATEX, nAvgBytesPerSec) == 8 &&
              offsetof(WAVEFORMATEX, nBlockAlign) == 12 && offsetof(WAVEFORMATEX, wBitsPerSample) == 14 &&
              offsetof(WAVEFORMATEX, cbSize) == 16);

// ullDataSize was added at the end, after the padding of the record as it was first laid out (176 bytes).
static_assert(sizeof(CSoundFileInfo) == 184 && alignof(CSoundFileInfo) == 8);
static_assert(offsetof(CSoundFileInfo, strFilePath) == 0 && offsetof(CSoundFileInfo, strWavePath) == 32 &&
              offsetof(CSoundFileInfo, strTempFolder) == 64 && offsetof(CSoundFileInfo, pTrackList) == 96 &&
              offsetof(CSoundFileInfo, dwReserved) == 104 && offsetof(CSoundFileInfo, dwAudioFormat) == 108 &&
              offsetof(CSoundFileInfo, dwDataSize) == 112 && offsetof(CSoundFileInfo, dwReserved2) == 116 &&
              offsetof(CSoundFileInfo, pData) == 120 && offsetof(CSoundFileInfo, wChannels) == 128 &&
              offsetof(CSoundFileInfo, dwBitRate) == 132 && offsetof(CSoundFileInfo, wSampleRate) == 136 &&
              offsetof(CSoundFileInfo, dwFrames) == 140 && offsetof(CSoundFileInfo, dwReserved3) == 144 &&
              offsetof(CSoundFileInfo, dwDuration) == 148 && offsetof(CSoundFileInfo, wfx) == 152 &&
              offsetof(CSoundFileInfo, ullDataSize) == 176);

// A host walks the track list through its public fields and makes tracks and lists of its own.
static_assert(sizeof(CTrack) == 152 && alignof(CTrack) == 8);
static_assert(offsetof(CTrack, pNext) == 0 && offsetof(CTrack, pPrev) == 8 && offsetof(CTrack, hReadFile) == 16 &&
              offsetof(CTrack, strFileName) == 24 && offsetof(CTrack, strPendingFileName) == 56 &&
              offsetof(CTrack, dwChannels) == 88 && offsetof(CTrack, dwFrames) == 92 &&
              offsetof(CTrack, dwFileFrames) == 96 && offsetof(CTrack, dwSampleRate) == 100 &&
              offsetof(CTrack, dwStartFrame) == 104 && offsetof(CTrack, dwDataOffset) == 108 &&
              offsetof(CTrack, dwReserved) == 112 && offsetof(CTrack, pCache) == 120);
static_assert(sizeof(CTrackList) == 32 && alignof(CTrackList) == 8);
static_assert(offsetof(CTrackList, nCount) == 0 && offsetof(CTrackList, pHead) == 8 &&
              offsetof(CTrackList, pTail) == 16 && offsetof(CTrackList, dwTotalFrames) == 24);

// The format table a host reads, and the facade it makes on its own stack.
static_assert(sizeof(SAudioFormatEntry) == 32 && alignof(SAudioFormatEntry) == 8);
static_assert(offsetof(SAudioFormatEntry, pszExtension) == 0 && offsetof(SAudioFormatEntry, dwAudioFormat) == 8 &&
              offsetof(SAudioFormatEntry, pszName) == 16 && offsetof(SAudioFormatEntry, bTarget) == 24 &&
              offsetof(SAudioFormatEntry, bSaves) == 28);
static_assert(sizeof(CAudioImport) == 72 && alignof(CAudioImport) == 8);
static_assert(offsetof(CAudioImport, m_pImporter) == 0 && offsetof(CAudioImport, m_nErrorCode) == 8 &&
              offsetof(CAudioImport, m_nReason) == 12);
#pragma GCC diagnostic pop

TEST(SoundFileInfo, CopiesShareTheTrackListPointer) {
    auto* list = reinterpret_cast<CTrackList*>(0x1234);
    CSoundFileInfo a;
    a.strFilePath = u"/music/a.wav";
    a.pTrackList = list;
    a.dwAudioFormat = AF_WAV;
    a.wfx.nSamplesPerSec = 96000;
    {
        CSoundFileInfo b(a);
        EXPECT_EQ(b.pTrackList, list);
        EXPECT_EQ(b.strFilePath, a.strFilePath);
        EXPECT_EQ(b.wfx.nSamplesPerSec, 96000u);
        CSoundFileInfo c;
        c = a;
        EXPECT_EQ(c.pTrackList, list);
        EXPECT_EQ(c.dwAudioFormat, AF_WAV);
    }
    // Destroying the copies left the list pointer alone.
    EXPECT_EQ(a.pTrackList, list);
}

TEST(SoundFileInfo, DestructorReleasesTheDataBlock) {
    // Run under the address sanitizer: a leak or a double release would be reported.
    CSoundFileInfo info;
    info.pData = new BYTE[64];
    info.ReleaseData();
    EXPECT_EQ(info.pData, nullptr);
    info.pData = new BYTE[16];
}

TEST(MakeUniqueFileName, SkipsTakenNamesAndIgnoresOneTrailingSeparator) {
    ScratchDir dir;
    const std::string folder = dir.path().string();
    const CString expected0 = CString(folder + "/wav00.tmp");
    for (const std::string& variant : {folder, folder + "/", folder + "\\"})
        EXPECT_EQ(MakeUniqueFileName(CString(variant), u"wav", u"tmp"), expected0) << variant;

    testsupport::WriteBytes(folder + "/wav00.tmp", {});
    std::filesystem::create_directory(folder + "/wav01.tmp");  // a folder takes the name as well
    EXPECT_EQ(MakeUniqueFileName(CString(folder), u"wav", u"tmp"), CString(folder + "/wav02.tmp"));
    // Nothing is created: asking again gives the same name.
    EXPECT_EQ(MakeUniqueFileName(CString(folder), u"wav", u"tmp"), CString(folder + "/wav02.tmp"));
}

TEST(MakeUniqueFileName, NumbersGrowPastNinetyNine) {
    ScratchDir dir;
    const std::string folder = dir.path().string();
    for (int n = 0; n < 100; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "/save%02d.wav", n);
        testsupport::WriteBytes(folder + name, {});
    }
    EXPECT_EQ(MakeUniqueFileName(CString(folder), u"save", u"wav"), CString(folder + "/save100.wav"));
}

TEST(MakeUniqueFileName, ADanglingLinkTakesItsName) {
    ScratchDir dir;
    const std::string folder = dir.path().string();
    std::filesystem::create_symlink(folder + "/elsewhere/victim", folder + "/wav00.tmp");
    const CString name = MakeUniqueFileName(CString(folder), u"wav", u"tmp");
    EXPECT_EQ(name, CString(folder + "/wav01.tmp"));
}

// A run resumes where its last name was found, but whatever changed the folder since (a file of the run
// deleted by any means, the folder made anew) still gives the first free name.
TEST(MakeUniqueFileName, ARunResumesYetFindsTheFirstFreeNameAfterADeletion) {
    ScratchDir dir;
    const std::string folder = dir.path().string() + "/run";
    std::filesystem::create_directory(folder);
    const auto next = [&] { return MakeUniqueFileName(CString(folder), u"wav", u"tmp"); };
    const auto create = [](const CString& name) {
        HANDLE h = CreateFileW(name, GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        CloseHandle(h);
    };
    // A folder's change time has the file system's granularity (a few milliseconds where timestamps are
    // coarse): each change below comes after a pause longer than that, as a host's would.
    const auto pause = [] { std::this_thread::sleep_for(std::chrono::milliseconds(20)); };
    const auto numbered = [&](int n) {
        char name[24];
        std::snprintf(name, sizeof name, "/wav%02d.tmp", n);
        return CString(folder + name);
    };
    for (int n = 0; n < 120; ++n) {
        const CString name = next();
        ASSERT_EQ(name, numbered(n));
        create(name);
    }
    pause();
    std::filesystem::remove(numbered(37).ToUtf8());
    EXPECT_EQ(next(), numbered(37));
    create(numbered(37));
    EXPECT_EQ(next(), numbered(120));
    pause();
    ASSERT_TRUE(DeleteFileW(numbered(5)));
    EXPECT_EQ(next(), numbered(5));
    create(numbered(5));
    // The last name found, deleted again before the next search.
    const CString last = next();
    create(last);
    pause();
    std::filesystem::remove(last.ToUtf8());
    EXPECT_EQ(next(), last);

    std::filesystem::remove_all(folder);
    std::filesystem::create_directory(folder);
    EXPECT_EQ(next(), numbered(0));
}

TEST(TempExtensionForFormat, FollowsTheFormatTable) {
    const struct {
        DWORD format;
        const char16_t* save;
        const char16_t* encode;
    } cases[] = {
        {AF_CONVERT, u"tmp", u"tmp"}, {AF_WAV, u"wav", u"wav"},  {AF_MP3, u"mp3", u"mp3"}, {AF_AMR, u"tmp", u"tmp"},
        {AF_AAC, u"aac", u"aac"},     {AF_M4A, u"m4a", u"m4a"},  {AF_OGG, u"tmp", u"tmp"}, {AF_WMA, u"wma", u"wma"},
        {AF_QCP, u"qcp", u"tmp"},     {0x12345, u"tmp", u"tmp"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TempExtensionForFormat(c.format, true), CString(c.save)) << std::hex << c.format;
        EXPECT_EQ(TempExtensionForFormat(c.format, false), CString(c.encode)) << std::hex << c.format;
    }
}

TEST(WindowMessages, HaveTheirNumbers) {
    EXPECT_EQ(WM_IMPORT_PROGRESS, 1924u);
    EXPECT_EQ(WM_IMPORT_ABORTED, 1935u);
    EXPECT_EQ(WM_CONVERT_PROGRESS, 1936u);
    EXPECT_EQ(WM_CONVERT_STEP, 3086u);
}

}  // namespace
