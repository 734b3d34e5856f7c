// The filters of a rate change, made from its design, and the last ones of each direction and precision
// kept for the next conversions at the same two rates. Designing them (a windowed sinc of 65535 taps or
// more and the spectra of its phases) costs more than converting a second of audio, whatever the length
// of the file; a batch of files at one or two pairs of rates designs them once. A set takes up to about
// 10 MB. The filters are only read while a conversion runs, so conversions on several threads share them.
#pragma once

#include <memory>

#include "resampler/KaiserFilter.h"
#include "resampler/PhaseSplitFilter.h"

namespace resampler {

class CChannelPool;

// The sets of filters kept per direction and precision, the least recently used making room for a new one.
constexpr int kKeptFilterSets = 2;

template <class T>
struct DownFilters {
    DownFilters(const DownDesign& design, CChannelPool& pool);
    int inRate, outRate;
    PolyphaseFilter poly;
    CPhaseSplitFilter<T> fft;
};

template <class T>
struct UpFilters {
    UpFilters(const UpDesign& design, CChannelPool& pool);
    int inRate, outRate;
    PolyphaseFilter poly;
    PolyphaseGroups groups;
    bool grouped;  // false when MakePolyphaseGroups refused the filter (the conversion fails)
    CPhaseSplitFilter<T> fft;
};

// The filters of the design: kept ones when a recent conversion of this direction and precision had the
// same rates, else new ones (designed with the pool's threads), which are then kept in place of the least
// recently used.
template <class T>
std::shared_ptr<const DownFilters<T>> DownFiltersFor(const DownDesign& design, CChannelPool& pool);
template <class T>
std::shared_ptr<const UpFilters<T>> UpFiltersFor(const UpDesign& design, CChannelPool& pool);

}  // namespace resampler
