/*
 * Keeps a doubly linked list whose links sit in the tracks themselves, and turns times on the
 * joined timeline into tracks and frame counts. Adding, inserting and removing a track adjust the
 * ends, the count and the running frame total together. No start times are stored: a time lookup
 * walks from the head and sums track lengths. Cutting a range builds on this, as the lookup gives
 * a track and an offset, the single-track split shortens that track in place, and the rest is
 * inserted right behind it.
 */
#include "tracks/TrackList.h"

#include <cmath>
#include <new>

#include "tracks/FrameMath.h"

namespace {

using tracks::ToDword;

// A copy of a track, or null when it cannot be made; nothing is thrown to the host.
CTrack* CopyOf(CTrack* source) {
    try {
        return new CTrack(source);
    } catch (...) {
        return nullptr;
    }
}

CTrack* SubRangeOf(CTrack* source, double from, double to) {
    try {
        return new CTrack(source, from, to);
    } catch (...) {
        return nullptr;
    }
}

// Half a frame of the track: the tolerance of every time search.
double HalfFrame(const CTrack* track) {
    // A track with rate 0 gets no tolerance, which avoids the division; its length is 0.0 too, so
    // no time search ever stops at it.
    return track->dwSampleRate ? 0.5 / static_cast<double>(track->dwSampleRate) : 0.0;
}

// A frame count computed in floating point, truncated toward zero; a negative count is no frames.
DWORD FrameCount(double value) { return value < 0.0 ? 0 : ToDword(std::trunc(value)); }

}  // namespace

CTrackList::CTrackList() : nCount(0), pHead(nullptr), pTail(nullptr), dwTotalFrames(0) {}

CTrackList::CTrackList(CTrackList* other) : CTrackList() {
    if (!other) return;
    for (CTrack* p = other->pHead; p; p = p->pNext) {
        CTrack* copy = CopyOf(p);
        // A failed copy ends the loop, so the new list then holds only the tracks before it.
        if (!copy) break;
        Add(copy);
    }
}

CTrackList::CTrackList(const CTrackList& other) : CTrackList(const_cast<CTrackList*>(&other)) {}

CTrackList& CTrackList::operator=(const CTrackList& other) {
    nCount = other.nCount;
    pHead = other.pHead;
    pTail = other.pTail;
    dwTotalFrames = other.dwTotalFrames;
    return *this;
}

CTrackList::~CTrackList() { Clear(); }

bool CTrackList::Contains(const CTrack* track) const {
    for (const CTrack* p = pHead; p; p = p->pNext)
        if (p == track) return true;
    return false;
}

int CTrackList::Add(CTrack* track) {
    // A linked track, or the single track of this list, is already in a list.
    if (!track || track->pNext || track->pPrev || track == pHead) return 0;
    track->pPrev = pTail;
    track->pNext = nullptr;
    if (pTail)
        pTail->pNext = track;
    else
        pHead = track;
    pTail = track;
    ++nCount;
    dwTotalFrames += track->dwFrames;
    return 1;
}

int CTrackList::Insert(CTrack* after, CTrack* track) {
    if (!track || Contains(track) || (after && !Contains(after))) return 0;
    if (!after) {
        track->pPrev = nullptr;
        track->pNext = pHead;
        if (pHead) pHead->pPrev = track;
        pHead = track;
        // In an empty list the new head is the tail as well.
        if (!pTail) pTail = track;
    } else {
        track->pPrev = after;
        track->pNext = after->pNext;
        if (after->pNext)
            after->pNext->pPrev = track;
        else
            pTail = track;
        after->pNext = track;
    }
    ++nCount;
    dwTotalFrames += track->dwFrames;
    return 0;
}

int CTrackList::Remove(CTrack* track) {
    // Contains only compares addresses, so the track's fields are not read until it is known to be
    // in this list.
    if (!track || !Contains(track)) return 0;
    if (track->pPrev)
        track->pPrev->pNext = track->pNext;
    else
        pHead = track->pNext;
    if (track->pNext)
        track->pNext->pPrev = track->pPrev;
    else
        pTail = track->pPrev;
    // The frame count has to be taken off before the delete, while the track can still be read.
    dwTotalFrames -= track->dwFrames;
    delete track;
    --nCount;
    return 1;
}

int CTrackList::Clear() {
    CTrack* p = pHead;
    while (p) {
        // The link is read first because the track that holds it is about to be deleted.
        CTrack* next = p->pNext;
        p->ClearPCMData();
        delete p;
        p = next;
    }
    nCount = 0;
    pHead = nullptr;
    pTail = nullptr;
    dwTotalFrames = 0;
    return 0;
}

double CTrackList::GetTotalTime() const {
    double total = 0.0;
    for (const CTrack* p = pHead; p; p = p->pNext) total += p->GetTrackTime();
    return total;
}

// With tracks of 2 s and 3 s, the second one gives 2.0 for its start and 5.0 for its end.
double CTrackList::GetTime(CTrack* track, int end) const {
    double start = 0.0;
    for (const CTrack* p = pHead; p; p = p->pNext) {
        const double length = p->GetTrackTime();
        if (p == track) return end ? start + length : start;
        start += length;
    }
    return -1.0;
}

double CTrackList::GetMaxTrackTime() const {
    double longest = 0.0;
    for (const CTrack* p = pHead; p; p = p->pNext) longest = std::max(longest, p->GetTrackTime());
    return longest;
}

// Needed after a track's dwFrames was changed directly, since the running total follows only the
// list's own operations.
DWORD CTrackList::GetTotalSampleSize() {
    DWORD total = 0;
    for (const CTrack* p = pHead; p; p = p->pNext) total += p->dwFrames;
    dwTotalFrames = total;
    return total;
}

DWORD CTrackList::GetMaxTrackSize() const {
    DWORD longest = 0;
    for (const CTrack* p = pHead; p; p = p->pNext) longest = std::max(longest, p->dwFrames);
    return longest;
}

void CTrackList::ClearPCMData() {
    for (CTrack* p = pHead; p; p = p->pNext) p->ClearPCMData();
}

CTrackList* CTrackList::Copy(CTrackList* target, CTrack* first, CTrack* last) {
    if (!target) {
        target = new (std::nothrow) CTrackList();
        if (!target) return nullptr;
    }
    if (!first) first = pHead;
    if (!last) last = pTail;
    // The walk ends at the list's tail as it was before the copy, so copying into this very list ends too.
    CTrack* const tail = pTail;
    bool copying = false;
    for (CTrack* p = pHead; p; p = p->pNext) {
        if (!copying && p != first) {
            // Reaching the old tail without meeting first means it is not in the list, so nothing
            // is copied.
            if (p == tail) break;
            continue;
        }
        copying = true;
        CTrack* copy = CopyOf(p);
        if (!copy) break;
        target->Add(copy);
        if (p == last || p == tail) break;
    }
    return target;
}

double CTrackList::FindTrack(double t, CTrack** out, bool forEnd) const {
    double start = 0.0;
    for (CTrack* p = pHead; p; p = p->pNext) {
        const double end = start + p->GetTrackTime();
        const double half = HalfFrame(p);
        // At 1000 frames per second the tolerance is 0.0005 s. With tracks of 2 s and 3 s, a start
        // search for 2.0 therefore stops at the first track with offset 2.0, not at the second
        // with 0.0.
        const bool inside = forEnd ? (start < t && t <= end + half) : (start <= t && t < end + half);
        if (inside) {
            if (out) *out = p;
            const double offset = t - start;
            // An offset such as 0.0003 s at that rate becomes exactly 0.0, which callers test for
            // to see that no cut is needed.
            return offset < half ? 0.0 : offset;
        }
        start = end;
    }
    if (out) *out = nullptr;
    return -1.0;
}

double CTrackList::FindStartTrack(double t, CTrack** out) const { return FindTrack(t, out, false); }

double CTrackList::FindEndTrack(double t, CTrack** out) const { return FindTrack(t, out, true); }

int CTrackList::SplitTrack(CTrack* track, double t) {
    // The negated comparison also turns away a NaN time.
    if (!track || t == 0.0 || !(t < track->GetTrackTime()) || !Contains(track)) return 0;
    const DWORD n = ToDword(std::floor(t * static_cast<double>(track->dwSampleRate) + 0.5));
    // A time less than half a frame before the end can round up to the full frame count, which
    // would leave the second part empty.
    if (n >= track->dwFrames) return 0;
    CTrack* second = SubRangeOf(track, t, 0.0);
    if (!second) return 0;
    // The second part starts exactly where the first now ends and holds exactly the rest, whatever the
    // rounding of the times gave: no frame is lost or played twice at the cut.
    second->dwStartFrame = track->dwStartFrame + n;
    second->dwFrames = track->dwFrames - n;
    // The unsigned difference wraps, so this takes the second part's frames off the total, and
    // Insert adds them back. Splitting 3000 frames at 1000 goes 3000, 1000, 3000. It must run
    // before dwFrames is overwritten.
    dwTotalFrames += n - track->dwFrames;
    track->dwFrames = n;
    Insert(track, second);
    return 1;
}

int CTrackList::SplitTrack(double from, double to, CTrack** first) {
    // This return and the one for times past the end leave *first untouched.
    if ((from == 0.0 && to == 0.0) || from == to) return 0;
    const double total = GetTotalTime();
    if (from > total || to > total) return 0;
    CTrack* runStart = nullptr;
    if (from > 0) {
        CTrack* track = nullptr;
        const double offset = FindStartTrack(from, &track);
        if (!track) {
            if (first) *first = nullptr;
            return 0;
        }
        SplitTrack(track, offset);
        // After a cut the run starts at the new second part. When the offset lies at the track's
        // end nothing is split, and pNext is already the following track, or null behind the last
        // one.
        runStart = offset == 0.0 ? track : track->pNext;
    } else {
        runStart = pHead;
    }
    // The end cut below cannot invalidate this pointer, because a split keeps the existing track
    // as the earlier part.
    if (first) *first = runStart;

    CTrack* runEnd = runStart;
    if (to > 0) {
        CTrack* track = nullptr;
        const double offset = FindEndTrack(to, &track);
        SplitTrack(track, offset);
        // The track found was shortened to end at the cut, so it closes the run. For tracks of 2 s
        // and 3 s, the range 1 to 4 leaves pieces of 1, 1, 2 and 1 s, and the run is the middle
        // two.
        runEnd = track ? track : pTail;
    }
    int count = 0;
    for (CTrack* p = runStart; p; p = p->pNext) {
        ++count;
        if (p == runEnd) break;
    }
    return count;
}

DWORD CTrackList::GetSampleCount(double from, double to) const {
    CTrack* t1 = nullptr;
    const double o1 = FindStartTrack(from, &t1);
    if (!t1) return 0;
    // Frames left in the first track from the start offset on: 2000 frames at rate 1000 with
    // offset 0.5 leave 1500.
    DWORD n = t1->dwFrames - ToDword(std::trunc(o1 * static_cast<double>(t1->dwSampleRate)));
    CTrack* t2 = nullptr;
    double o2 = 0.0;
    if (to != 0.0) o2 = FindEndTrack(to, &t2);
    // Both an end of 0.0 and an end time that no track holds count through to the last track.
    if (!t2) {
        for (const CTrack* p = t1->pNext; p; p = p->pNext) n += p->dwFrames;
        return n;
    }
    const double rate = static_cast<double>(t2->dwSampleRate);
    // Within one track, the frames behind the end offset are taken off again: from 0.5 to 1.5 in
    // that track gives 1500 - (2000 - 1500) = 1000.
    if (t2 == t1) return FrameCount(static_cast<double>(n) - (static_cast<double>(t2->dwFrames) - rate * o2));
    for (const CTrack* p = t1->pNext; p && p != t2; p = p->pNext) n += p->dwFrames;
    // Whole tracks in between are already in n, so only the last track's part is added: with a
    // second track of 3000 frames, 0.5 to 4.0 gives 2000 + 1500 = 3500.
    return FrameCount(rate * o2 + static_cast<double>(n));
}
