/*
 * Serves a file to a downstream filter that pulls bytes through IAsyncReader. Load opens the file,
 * judges the stream type by its first bytes and creates the output pin, so there is no pin before
 * it. All the pin's reads end in ReadAt, which holds m_fileLock around the shared file pointer.
 * Request reads at once on the caller's thread and queues the result, and WaitForNext hands
 * results out in that order. The queue and the flushing flag are guarded by the pin's own lock.
 */
#include "platform/dshow/FileReader.h"

#include <chrono>
#include <cstring>

#include "platform/dshow/FilterClsids.h"
#include "platform/dshow/MemAllocator.h"
#include "platform/win32/Files.h"
#include "platform/win32/Trace.h"

namespace dshow {

namespace {

// The stream subtype by the file's first bytes. An MPEG audio frame sync has non-zero layer bits: ADTS AAC
// has the same sync with layer 00.
GUID SubtypeOfContent(const BYTE* head, DWORD got) {
    if (got >= 12 && std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "WAVE", 4) == 0)
        return MEDIASUBTYPE_WAVE;
    // FF FB passes, as FB & 06 is 02; FF F1 has the sync too, but F1 & 06 is 0, so it is left as
    // unknown.
    if ((got >= 3 && std::memcmp(head, "ID3", 3) == 0) ||
        (got >= 2 && head[0] == 0xFF && (head[1] & 0xE0) == 0xE0 && (head[1] & 0x06) != 0))
        return MEDIASUBTYPE_MPEG1Audio;
    static constexpr BYTE kAsfHeader[16] = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                            0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
    if (got >= 16 && std::memcmp(head, kAsfHeader, 16) == 0) return MEDIASUBTYPE_Asf;
    // Unknown content does not fail Load; the pin then offers a stream with a null subtype.
    return GUID_NULL;
}

}  // namespace

// The pull pin: no thread, no allocator of its own; reads happen on the caller's thread.
class CFileReader::COutputPin final : public CBasePin, public IAsyncReader {
public:
    explicit COutputPin(CFileReader* reader) : CBasePin(reader, PINDIR_OUTPUT, u"Output"), m_pReader(reader) {}
    COM_DECLARE_IUNKNOWN

    HRESULT CheckMediaType(const AM_MEDIA_TYPE* mt) override {
        if (!mt) return E_POINTER;
        if (!(mt->majortype == MEDIATYPE_Stream)) return S_FALSE;
        // A null subtype leaves the choice open and is accepted whatever the file holds.
        if (!(mt->subtype == GUID_NULL) && !(mt->subtype == m_pReader->m_mt.subtype)) return S_FALSE;
        return S_OK;
    }

    HRESULT GetMediaType(int position, CMediaType* mt) override {
        if (position != 0) return VFW_S_NO_MORE_ITEMS;
        *mt = m_pReader->m_mt;
        return S_OK;
    }

    HRESULT RequestAllocator(IMemAllocator* preferred, ALLOCATOR_PROPERTIES* props, IMemAllocator** actual) override {
        if (!props || !actual) return E_POINTER;
        *actual = nullptr;
        com::ComPtr<IMemAllocator> allocator = preferred;
        if (!allocator) allocator = CreateMemAllocator();
        if (!allocator) return E_OUTOFMEMORY;
        ALLOCATOR_PROPERTIES got{};
        // If the preferred allocator refuses, the request fails; one of our own is tried only when
        // none was given.
        const HRESULT hr = allocator->SetProperties(props, &got);
        SONVEY_RETURN_IF_FAILED(hr, "the allocator refused the buffers");
        *actual = allocator.Detach();
        return S_OK;
    }

    HRESULT Request(IMediaSample* sample, DWORD_PTR user) override {
        if (!sample) return E_POINTER;
        // Holds a reference to the sample until WaitForNext passes it on or the queue is cleared.
        Done done{com::ComPtr<IMediaSample>(sample), user, S_OK};
        {
            // The lock covers only the check and is free during the read, so a slow disk does not
            // hold up BeginFlush or WaitForNext.
            std::lock_guard<std::mutex> guard(m_lock);
            if (m_bFlushing) return VFW_E_WRONG_STATE;
        }
        // A failed read does not fail Request; the result waits in the queue and comes back from
        // WaitForNext.
        done.hr = SyncReadAligned(sample);
        std::lock_guard<std::mutex> guard(m_lock);
        m_done.push_back(std::move(done));
        m_cv.notify_one();
        return S_OK;
    }

    HRESULT WaitForNext(DWORD msTimeout, IMediaSample** sample, DWORD_PTR* user) override {
        if (!sample || !user) return E_POINTER;
        *sample = nullptr;
        *user = 0;
        std::unique_lock<std::mutex> guard(m_lock);
        auto ready = [this] { return !m_done.empty() || m_bFlushing; };
        // INFINITE needs its own branch: taken as a number of milliseconds it would run out after
        // about 49.7 days.
        if (msTimeout == INFINITE)
            m_cv.wait(guard, ready);
        else if (!m_cv.wait_for(guard, std::chrono::milliseconds(msTimeout), ready))
            return VFW_E_TIMEOUT;
        // Woken by a flush with no result queued.
        if (m_done.empty()) return VFW_E_WRONG_STATE;
        Done done = std::move(m_done.front());
        m_done.pop_front();
        *sample = done.sample.Detach();
        *user = done.user;
        // While flushing every pending request comes back failed.
        return m_bFlushing ? VFW_E_WRONG_STATE : done.hr;
    }

    HRESULT SyncReadAligned(IMediaSample* sample) override {
        if (!sample) return E_POINTER;
        REFERENCE_TIME start = 0, end = 0;
        HRESULT hr = sample->GetTime(&start, &end);
        SONVEY_RETURN_IF_FAILED(hr, "the request has no times");
        // In IAsyncReader the sample's times are byte positions multiplied by UNITS (10,000,000):
        // 40,960,000,000 to 81,920,000,000 means bytes 4096 to 8192.
        const LONGLONG position = start / UNITS;
        LONGLONG length = end / UNITS - position;
        if (position < 0 || length < 0) return E_INVALIDARG;
        if (length > sample->GetSize()) length = sample->GetSize();
        BYTE* buffer = nullptr;
        sample->GetPointer(&buffer);
        hr = m_pReader->ReadAt(position, static_cast<LONG>(length), buffer);
        SONVEY_RETURN_IF_FAILED(hr, "reading the file");
        // ReadAt fills up with zeros past the end of the file, so only real bytes are counted.
        // Reading 4096 bytes at 8192 of a 10000-byte file sets a data length of 1808 and returns
        // S_FALSE.
        LONGLONG available = m_pReader->FileLength() - position;
        if (available < 0) available = 0;
        sample->SetActualDataLength(static_cast<LONG>(available < length ? available : length));
        return hr;
    }

    HRESULT SyncRead(LONGLONG position, LONG length, BYTE* buffer) override {
        if (!buffer && length > 0) return E_POINTER;
        return m_pReader->ReadAt(position, length, buffer);
    }

    HRESULT Length(LONGLONG* total, LONGLONG* available) override {
        if (!total || !available) return E_POINTER;
        *total = *available = m_pReader->FileLength();
        return S_OK;
    }

    HRESULT BeginFlush() override {
        std::lock_guard<std::mutex> guard(m_lock);
        m_bFlushing = true;
        // Wakes every waiter, as each of them has to return once flushing starts.
        m_cv.notify_all();
        return S_OK;
    }

    HRESULT EndFlush() override {
        std::lock_guard<std::mutex> guard(m_lock);
        m_bFlushing = false;
        // Results nobody fetched are dropped, so they cannot be taken for answers to requests made
        // after the flush.
        m_done.clear();
        return S_OK;
    }

protected:
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** out) override {
        if (riid == IID_IAsyncReader) return GetInterface(static_cast<IAsyncReader*>(this), out);
        return CBasePin::NonDelegatingQueryInterface(riid, out);
    }

    void BreakConnect() override {
        std::lock_guard<std::mutex> guard(m_lock);
        // Gives up the references to samples still queued when the connection ends.
        m_done.clear();
    }

private:
    struct Done {
        com::ComPtr<IMediaSample> sample;
        DWORD_PTR user;
        HRESULT hr;
    };

    // Not counted: the filter owns the pin and destroys it first.
    CFileReader* m_pReader;
    std::mutex m_lock;
    std::condition_variable m_cv;
    std::deque<Done> m_done;
    bool m_bFlushing = false;
};

CFileReader::CFileReader() : CBaseFilter(CLSID_AsyncReader) {}

CFileReader::~CFileReader() {
    // The pin points back to this filter, so it goes before the handle and the other members.
    m_pPin.reset();
    if (m_hFile) CloseHandle(m_hFile);
}

HRESULT CFileReader::NonDelegatingQueryInterface(REFIID riid, void** out) {
    if (riid == IID_IFileSourceFilter) return GetInterface(static_cast<IFileSourceFilter*>(this), out);
    return CBaseFilter::NonDelegatingQueryInterface(riid, out);
}

HRESULT CFileReader::Load(LPCWSTR fileName, const AM_MEDIA_TYPE*) {
    if (!fileName) return E_POINTER;
    std::lock_guard<std::recursive_mutex> guard(StateLock());
    // One file per filter: after a successful Load, another is refused.
    if (m_hFile) return E_UNEXPECTED;
    HANDLE h = CreateFileW(CString(fileName), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    LONGLONG size = 0;
    if (!GetFileSizeEx(h, &size)) {
        CloseHandle(h);
        return HRESULT_FROM_WIN32(ERROR_READ_FAULT);
    }
    BYTE head[16] = {};
    DWORD got = 0;
    // An unreadable head only leaves the type unknown.
    if (!ReadFile(h, head, sizeof head, &got, nullptr)) got = 0;

    // Members change only from here on, so after a failed open or size query Load can be called
    // again.
    m_hFile = h;
    m_llLength = size;
    m_fileName = fileName;
    m_mt.Clear();
    m_mt.majortype = MEDIATYPE_Stream;
    m_mt.subtype = SubtypeOfContent(head, got);
    m_mt.bFixedSizeSamples = TRUE;
    m_mt.lSampleSize = 1;
    m_mt.formattype = FORMAT_None;
    m_pPin = std::make_unique<COutputPin>(this);
    return S_OK;
}

HRESULT CFileReader::GetCurFile(WCHAR** fileName, AM_MEDIA_TYPE* pmt) {
    std::lock_guard<std::recursive_mutex> guard(StateLock());
    return GiveCurrentFile(m_fileName, m_hFile != nullptr, &m_mt, fileName, pmt);
}

int CFileReader::GetPinCount() { return m_pPin ? 1 : 0; }

CBasePin* CFileReader::GetPin(int index) { return index == 0 ? m_pPin.get() : nullptr; }

HRESULT CFileReader::ReadAt(LONGLONG position, LONG length, BYTE* buffer) {
    if (position < 0 || length < 0) return E_INVALIDARG;
    if (length == 0) return S_OK;
    // Seek and read have to be one step, or another thread's seek could move the file pointer in
    // between.
    std::lock_guard<std::mutex> guard(m_fileLock);
    if (!m_hFile) return E_UNEXPECTED;
    LONG done = 0;
    if (position < m_llLength && SetFilePointerEx(m_hFile, position, nullptr, FILE_BEGIN)) {
        // ReadFile may give fewer bytes than asked for; 0 bytes means the end of the file.
        while (done < length) {
            DWORD got = 0;
            if (!ReadFile(m_hFile, buffer + done, static_cast<DWORD>(length - done), &got, nullptr))
                return HRESULT_FROM_WIN32(ERROR_READ_FAULT);
            if (got == 0) break;
            done += static_cast<LONG>(got);
        }
    }
    // Reading 4096 bytes at 9000 of a 10000-byte file gives 1000 bytes, 3096 zeros and S_FALSE. A
    // position at or past the end gives zeros only.
    if (done < length) {
        std::memset(buffer + done, 0, static_cast<std::size_t>(length - done));
        return S_FALSE;
    }
    return S_OK;
}

}  // namespace dshow
