#include "codecs/factories/CodecFactories.h"

#include <new>

#include "codecs/wav/ImportWave.h"
#include "codecs/dshow/ImportAac.h"
#include "codecs/dshow/ImportAmr.h"
#include "codecs/dshow/ImportConvert.h"
#include "codecs/dshow/ImportOgg.h"
#include "codecs/dshow/ImportWma.h"
#include "codecs/mp3/ImportMp3.h"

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
    default: return table == Table::Import ? nullptr : Make<CImportConvert>();
    }
}

}  // namespace

CImportAudio* CreateImporterByExtension(const CString& extension) {
    CString ext = extension;
    ext.MakeLower();
    if (ext == u"wav") return Make<CImportWave>();
    if (ext == u"mp3" || ext == u"mp2" || ext == u"mpeg") return Make<CImportMp3>();
    if (ext == u"aac" || ext == u"3gp" || ext == u"mp4" || ext == u"m4a") return Make<CImportAac>();
    if (ext == u"amr" || ext == u"qcp") return Make<CImportAmr>();
    if (ext == u"ogg") return Make<CImportOgg>();
    if (ext == u"wma") return Make<CImportWma>();
    return nullptr;
}

CImportAudio* CreateImporterByFormat(DWORD format) { return ByFormat(format, Table::Import); }
CImportAudio* CreateConverterByFormat(DWORD format) { return ByFormat(format, Table::Convert); }
CImportAudio* CreateAacConverter() { return Make<CImportConvert>(); }

// The base destructor is virtual, so one delete destroys the derived part, the base part and the lock of
// every codec class.
void DestroyImporter(CImportAudio* importer) { delete importer; }
