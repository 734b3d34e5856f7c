/*
 * Builds the filter sets of a rate change and keeps the latest ones in a small cache for each
 * combination of direction and precision. A request looks for a set with the same two rates, and
 * on a miss designs one and puts it in front. Callers share ownership, so a set pushed out of the
 * cache lives on until its last user lets go.
 */
#include "resampler/ConverterFilters.h"

#include <algorithm>
#include <array>
#include <mutex>
#include <vector>

namespace resampler {

namespace {

// The long filter's taps of the design, with its polyphase filter made into poly on the way.
LargeVector<double> DesignedTaps(const DownDesign& design, PolyphaseFilter& poly) {
    LargeVector<double> taps;
    MakeDownFilters(design, taps, poly);
    return taps;
}

LargeVector<double> DesignedTaps(const UpDesign& design, PolyphaseFilter& poly) {
    LargeVector<double> taps;
    MakeUpFilters(design, taps, poly);
    return taps;
}

// The kept sets of filters of one direction and precision, the most recently used first.
template <class Filters>
class CKeptFilters {
public:
    // Only the two rates are compared, so this relies on designs with equal rates being equal in
    // everything else.
    template <class Design>
    std::shared_ptr<const Filters> For(const Design& design, CChannelPool& pool) {
        {
            std::lock_guard guard(m_lock);
            for (auto it = m_kept.begin(); it != m_kept.end(); ++it)
                if (*it && (*it)->inRate == design.inRate && (*it)->outRate == design.outRate) {
                    // Moves the found set to the front and shifts those before it back by one,
                    // which keeps the order of use.
                    std::rotate(m_kept.begin(), it, it + 1);
                    return m_kept.front();
                }
        }
        // Designed outside the lock: a conversion at other rates on another thread need not wait for it.
        auto made = std::make_shared<const Filters>(design, pool);
        std::lock_guard guard(m_lock);
        // Brings the least recently used set to the front, where the new one replaces it: A, B
        // becomes B, A and then new, A. Empty slots start at the back and are used up the same
        // way.
        std::rotate(m_kept.begin(), m_kept.end() - 1, m_kept.end());
        m_kept.front() = made;
        return made;
    }

private:
    std::mutex m_lock;
    std::array<std::shared_ptr<const Filters>, kKeptFilterSets> m_kept;
};

// Each filter type gets its own instance, so float and double sets, or down and up sets, never
// compete for slots.
template <class Filters>
CKeptFilters<Filters>& Kept() {
    static CKeptFilters<Filters>* kept = new CKeptFilters<Filters>();  // never destroyed: used until exit
    return *kept;
}

}  // namespace

// DesignedTaps fills poly while the arguments of fft are evaluated, so poly must stay declared
// before fft; otherwise it would be constructed after being written. The temporary taps live until
// the constructor of fft returns.
template <class T>
DownFilters<T>::DownFilters(const DownDesign& design, CChannelPool& pool)
    : inRate(design.inRate),
      outRate(design.outRate),
      fft(DesignedTaps(design, poly).data(), design.fft.N, design.fft.L, design.osf, CPhaseSplitFilter<T>::Use::Down,
          pool) {}

template <class T>
UpFilters<T>::UpFilters(const UpDesign& design, CChannelPool& pool)
    : inRate(design.inRate),
      outRate(design.outRate),
      grouped(false),
      fft(DesignedTaps(design, poly).data(), design.fft.N, design.fft.L, design.osf, CPhaseSplitFilter<T>::Use::Up,
          pool) {
    // The groups are made from poly, which is filled only once fft has been initialised, hence the
    // assignment in the body.
    grouped = MakePolyphaseGroups(poly, groups);
}

template <class T>
std::shared_ptr<const DownFilters<T>> DownFiltersFor(const DownDesign& design, CChannelPool& pool) {
    return Kept<DownFilters<T>>().For(design, pool);
}

template <class T>
std::shared_ptr<const UpFilters<T>> UpFiltersFor(const UpDesign& design, CChannelPool& pool) {
    return Kept<UpFilters<T>>().For(design, pool);
}

// The template bodies are visible only here, so other sources can link only to the precisions
// instantiated below.
template struct DownFilters<float>;
template struct DownFilters<double>;
template struct UpFilters<float>;
template struct UpFilters<double>;
template std::shared_ptr<const DownFilters<float>> DownFiltersFor(const DownDesign&, CChannelPool&);
template std::shared_ptr<const DownFilters<double>> DownFiltersFor(const DownDesign&, CChannelPool&);
template std::shared_ptr<const UpFilters<float>> UpFiltersFor(const UpDesign&, CChannelPool&);
template std::shared_ptr<const UpFilters<double>> UpFiltersFor(const UpDesign&, CChannelPool&);

}  // namespace resampler
