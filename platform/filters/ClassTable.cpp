// The platform's table of in-process classes: every class that CoCreateInstance can make.
#include "platform/com/ClassRegistry.h"
#include "platform/dshow/AcmWrapper.h"
#include "platform/dshow/AsfReader.h"
#include "platform/dshow/DmoWrapper.h"
#include "platform/dshow/FileReader.h"
#include "platform/dshow/FilterClsids.h"
#include "platform/dshow/FilterGraph.h"
#include "platform/dshow/SoundRenderer.h"
#include "platform/dshow/WavParser.h"
#include "platform/filters/MediaSourceFilter.h"
#include "platform/filters/Mp3DecoderFilter.h"
#include "platform/filters/OggFilter.h"
#include "platform/filters/TamrelEncoder.h"

namespace com {

// Builds the table anew on each call and returns it by value. A row ties a class id to the factory
// FactoryOf makes for one concrete type, so adding a class takes its header above and a row here.
// Each id appears once. The compiler does not check that id and type belong together: all
// factories share the type ClassFactory, so a row with the wrong class still compiles.
std::vector<std::pair<CLSID, ClassFactory>> PlatformClasses() {
    return {
        {CLSID_FilterGraph, FactoryOf<dshow::CFilterGraph>()},
        {CLSID_AsyncReader, FactoryOf<dshow::CFileReader>()},
        {CLSID_WAVEParser, FactoryOf<dshow::CWavParser>()},
        {CLSID_ACMWrapper, FactoryOf<dshow::CAcmWrapper>()},
        {CLSID_DSoundRender, FactoryOf<dshow::CSoundRenderer>()},
        {CLSID_TamrelEncoder, FactoryOf<filters::CTamrelEncoder>()},
        {CLSID_MediaSourceFilter, FactoryOf<filters::CMediaSourceFilter>()},
        {CLSID_WMAsfReader, FactoryOf<dshow::CAsfReader>()},
        {CLSID_DMOWrapperFilter, FactoryOf<dshow::CDmoWrapper>()},
        {CLSID_TamOggFilter, FactoryOf<filters::COggFilter>()},
        {CLSID_TamrelMp3Decoder, FactoryOf<filters::CMp3DecoderFilter>()},
    };
}

}  // namespace com
