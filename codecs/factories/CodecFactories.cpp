#include "codecs/factories/CodecFactories.h"
#include "codecs/factories/FormatTable.h"

#include <new>

#include "codecs/dshow/ImportAac.h"
#include "codecs/dshow/ImportAmr.h"
#include "codecs/dshow/ImportConvert.h"
#include "codecs/dshow/ImportOgg.h"
#include "codecs/dshow/ImportWma.h"
#include "codecs/flac/ImportFlac.h"
#include "codecs/mp3/ImportMp3.h"
#include "codecs/opus/ImportOpus.h"
#include "codecs/wav/ImportWave.h"

namespace {

// Codec objects are handed to the facade as raw pointers and destroyed with DestroyImporter, so the
// factories allocate them with plain new. A failing allocation or lock initialisation gives null.
template <class Codec>
CImportAudio* Make() {
    try {
        return new Codec();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

enum class Table { Import, Convert };

CImportAudio* ByFormat(DWORD format, Table table) {
    switch (format) {
    case AF_WAV: return Make<CImportWave>();
    case AF_MP3: return Make<CImportMp3>();
    case AF_AMR:
    case AF_QCP: return Make<CImportAmr>();
    case AF_AAC:
    case AF_M4A: return Make<CImportAac>();
    case AF_OGG: return Make<CImportOgg>();
    case AF_WMA: return table == Table::Import ? Make<CImportWma>() : Make<CImportConvert>();
    // FLAC is read, written and converted to WAV (at its own width) by its codec.
    case AF_FLAC: return Make<CImportFlac>();
    // Opus is read and written by its codec; a whole-file conversion to WAV plays it in the generic converter.
    case AF_OPUS: return table == Table::Import ? Make<CImportOpus>() : Make<CImportConvert>();
    default: return table == Table::Import ? nullptr : Make<CImportConvert>();
    }
}

}  // namespace

CImportAudio* CreateImporterByExtension(const CString& extension) {
    CString ext = extension;
    ext.MakeLower();
    int count = 0;
    const SAudioFormatEntry* table = GetAudioFormatTable(&count);
    // Every extension's format code makes the codec object of that extension through the saving table.
    for (int i = 0; i < count; ++i)
        if (ext == table[i].pszExtension) return ByFormat(table[i].dwAudioFormat, Table::Import);
    return nullptr;
}

CImportAudio* CreateImporterByFormat(DWORD format) { return ByFormat(format, Table::Import); }
CImportAudio* CreateConverterByFormat(DWORD format) { return ByFormat(format, Table::Convert); }
CImportAudio* CreateAacConverter() { return Make<CImportConvert>(); }

// The base destructor is virtual, so one delete destroys the derived part, the base part and the lock of
// every codec class.
void DestroyImporter(CImportAudio* importer) { delete importer; }
