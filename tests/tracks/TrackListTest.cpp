// The track list: chain edits, time searches, splits and copies.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "tracks/TrackList.h"

namespace {

// Makes a stereo track whose last frame is also the last of its file, since dwFileFrames is start
// + frames. No test deletes a track it gets from here; they are handed to a list.
CTrack* NewTrack(DWORD frames, DWORD rate = 44100, DWORD start = 0, const char16_t* name = u"/tmp/t/wav00.tmp") {
    auto* t = new CTrack(nullptr, CString());
    t->strFileName = CString(name);
    t->dwChannels = 2;
    t->dwSampleRate = rate;
    t->dwFrames = frames;
    t->dwFileFrames = start + frames;
    t->dwStartFrame = start;
    return t;
}

// A list of tracks of the given frame counts, all at `rate`.
std::unique_ptr<CTrackList> ListOf(const std::vector<DWORD>& frames, DWORD rate = 44100) {
    // Each track starts at frame 0 of its file, so the file position and the position in the list
    // differ from the second track on.
    auto list = std::make_unique<CTrackList>();
    for (const DWORD f : frames) list->Add(NewTrack(f, rate));
    return list;
}

// A snapshot in chain order. The indexes go stale once the list is split or changed, so tests take
// a new one when they need the new order.
std::vector<CTrack*> Tracks(const CTrackList& list) {
    std::vector<CTrack*> out;
    for (CTrack* p = list.GetFirst(); p; p = p->pNext) out.push_back(p);
    return out;
}

// The chain is consistent both ways and with the counters.
void ExpectConsistent(const CTrackList& list) {
    // On an empty list prev stays null, so the same checks then demand a null tail, a zero count
    // and zero frames.
    int count = 0;
    DWORD frames = 0;
    const CTrack* prev = nullptr;
    for (const CTrack* p = list.pHead; p; p = p->pNext) {
        EXPECT_EQ(p->pPrev, prev);
        prev = p;
        ++count;
        frames += p->dwFrames;
    }
    EXPECT_EQ(list.pTail, prev);
    EXPECT_EQ(list.nCount, count);
    EXPECT_EQ(list.dwTotalFrames, frames);
}

TEST(TrackList, AddInsertRemoveKeepTheChain) {
    CTrackList list;
    CTrack* a = NewTrack(100);
    CTrack* b = NewTrack(200);
    CTrack* c = NewTrack(300);
    // Add answers 1 for a track it takes and 0 for one already in the chain, as the second Add of
    // d shows. Insert answers 0 even when it succeeds, so its effect has to be read from the
    // chain.
    EXPECT_EQ(list.Add(a), 1);
    EXPECT_EQ(list.Insert(nullptr, b), 0);  // becomes first
    EXPECT_EQ(list.Insert(a, c), 0);        // after the last: becomes last
    EXPECT_EQ(Tracks(list), (std::vector<CTrack*>{b, a, c}));
    ExpectConsistent(list);
    CTrack* d = NewTrack(400);
    // The only insertion between two tracks, where links on both sides have to change.
    list.Insert(b, d);
    EXPECT_EQ(Tracks(list), (std::vector<CTrack*>{b, d, a, c}));
    EXPECT_EQ(list.Insert(nullptr, nullptr), 0);
    list.Insert(nullptr, d);  // already in the list: nothing happens
    EXPECT_EQ(list.Add(d), 0);
    ExpectConsistent(list);
    EXPECT_EQ(list.GetCount(), 4);

    CTrack stranger(nullptr, CString());
    EXPECT_EQ(list.Remove(&stranger), 0);
    EXPECT_EQ(list.Remove(nullptr), 0);
    // b is the head and c the tail, so both ends of the chain have to move. Tracks d and a remain,
    // with 400 + 100 = 500 frames.
    EXPECT_EQ(list.Remove(b), 1);
    EXPECT_EQ(list.Remove(c), 1);
    EXPECT_EQ(Tracks(list), (std::vector<CTrack*>{d, a}));
    ExpectConsistent(list);
    EXPECT_EQ(list.dwTotalFrames, 500u);
}

TEST(TrackList, ClearEmptiesAndTheListWorksAgain) {
    auto list = ListOf({10, 20, 30});
    EXPECT_EQ(list->Clear(), 0);
    EXPECT_EQ(list->GetFirst(), nullptr);
    EXPECT_EQ(list->GetLast(), nullptr);
    EXPECT_EQ(list->GetCount(), 0);
    EXPECT_EQ(list->dwTotalFrames, 0u);
    // Adding after Clear shows that no old tail pointer is left: the new track has to become head
    // and tail at once.
    CTrack* t = NewTrack(5);
    EXPECT_EQ(list->Add(t), 1);
    EXPECT_EQ(list->GetFirst(), t);
    EXPECT_EQ(list->GetLast(), t);
    ExpectConsistent(*list);
}

TEST(TrackList, TimesAndSizes) {
    auto list = ListOf({44100, 88200, 22050});
    // 154,350 frames at 44,100 Hz are 3.5 s; the longest track has 88,200 frames, thus 2 s.
    EXPECT_DOUBLE_EQ(list->GetTotalTime(), 3.5);
    EXPECT_DOUBLE_EQ(list->GetMaxTrackTime(), 2.0);
    EXPECT_EQ(list->GetMaxTrackSize(), 88200u);
    const auto t = Tracks(*list);
    // The second argument picks the edge: 0 gives the track's start in the list, 1 its end. The 2
    // s track after a 1 s one runs from 1.0 to 3.0.
    EXPECT_DOUBLE_EQ(list->GetTime(t[1], 0), 1.0);
    EXPECT_DOUBLE_EQ(list->GetTime(t[1], 1), 3.0);
    CTrack stranger(nullptr, CString());
    // A track outside the list gives -1, since 0 is the valid start of the first track.
    EXPECT_EQ(list->GetTime(&stranger, 0), -1.0);
    t[2]->dwFrames = 7;  // changed by the host directly
    // GetTotalSampleSize adds up the tracks anew and stores the sum. The order of these two checks
    // matters: after the direct change dwTotalFrames is out of date until this call.
    EXPECT_EQ(list->GetTotalSampleSize(), 44100u + 88200u + 7u);
    EXPECT_EQ(list->dwTotalFrames, 44100u + 88200u + 7u);

    CTrackList empty;
    EXPECT_EQ(empty.GetTotalTime(), 0.0);
    EXPECT_EQ(empty.GetMaxTrackTime(), 0.0);
    EXPECT_EQ(empty.GetMaxTrackSize(), 0u);
}

TEST(TrackList, TimeSearchesAtTrackBorders) {
    auto list = ListOf({44100, 44100});
    const auto t = Tracks(*list);
    // Searches allow half a frame past a track's end, about 11 microseconds at this rate, so the
    // cases sit at 0.4 and 0.6 of a frame on either side of that limit.
    const double frame = 1.0 / 44100;
    struct Case {
        bool end;
        double time;
        int track;  // -1: none
        double result;
    };
    // The result is the offset within the found track, not the time in the list. The start and end
    // searches differ at 0.0: a range may start there, but none can end there.
    const Case cases[] = {
        {false, 0.0, 0, 0.0},
        {false, 1.0, 0, 1.0},  // a border belongs to the earlier track
        {true, 1.0, 0, 1.0},
        {false, 1.0 + 0.4 * frame, 0, 1.0 + 0.4 * frame},  // within half a frame after the border
        {false, 1.0 + frame, 1, frame},
        {false, 1.0 + 0.6 * frame, 1, 0.6 * frame},  // just past the tolerance: found in the next track
        {false, 2.0, 1, 1.0},
        {true, 2.0 + 0.4 * frame, 1, 1.0 + 0.4 * frame},
        {false, 2.0 + frame, -1, -1.0},
        {false, -0.001, -1, -1.0},
        {true, 0.0, -1, -1.0},
        {true, 0.5, 0, 0.5},
        {false, 0.2 * frame, 0, 0.0},  // under half a frame from a start reads as the start
    };
    for (const Case& c : cases) {
        // A pointer that is neither null nor a track shows that a failed search writes null
        // instead of leaving the variable alone.
        CTrack* found = reinterpret_cast<CTrack*>(1);
        const double r = c.end ? list->FindEndTrack(c.time, &found) : list->FindStartTrack(c.time, &found);
        EXPECT_EQ(found, c.track < 0 ? nullptr : t[c.track]) << c.end << " " << c.time;
        EXPECT_NEAR(r, c.result, 1e-12) << c.end << " " << c.time;
    }
}

TEST(TrackList, SplitOneTrack) {
    auto list = ListOf({132300});
    CTrack* track = list->GetFirst();
    // With a start of 1000 in a longer file, the second half's file position (45,100) can't be
    // mistaken for its offset in the track (44,100).
    track->dwStartFrame = 1000;
    track->dwFileFrames = 200000;
    list->dwTotalFrames = 132300;
    // Each refused split returns 0 and must leave the list as it was; the count of 1 further down
    // checks them all together.
    EXPECT_EQ(list->SplitTrack(track, 0.0), 0);
    EXPECT_EQ(list->SplitTrack(track, 3.0), 0);
    EXPECT_EQ(list->SplitTrack(track, 4.0), 0);
    EXPECT_EQ(list->SplitTrack(nullptr, 1.0), 0);
    EXPECT_EQ(list->SplitTrack(track, 3.0 - 0.2 / 44100), 0);  // rounds to the track's end: nothing to split off
    CTrack stranger(nullptr, CString());
    // With this rate and length, 0.01 s is frame 441 of 1000, a valid place to cut. Only not being
    // in the list is left as the reason to refuse.
    stranger.dwSampleRate = 44100;
    stranger.dwFrames = 1000;
    EXPECT_EQ(list->SplitTrack(&stranger, 0.01), 0);
    EXPECT_EQ(list->GetCount(), 1);

    // Both halves keep the same file and file length; only dwStartFrame and dwFrames tell them
    // apart. The list's total stays the same because 44,100 + 88,200 = 132,300.
    ASSERT_EQ(list->SplitTrack(track, 1.0), 1);
    ASSERT_EQ(list->GetCount(), 2);
    EXPECT_EQ(track->dwFrames, 44100u);
    EXPECT_EQ(track->dwStartFrame, 1000u);
    EXPECT_EQ(track->dwFileFrames, 200000u);
    CTrack* second = track->pNext;
    EXPECT_EQ(second->dwFrames, 88200u);
    EXPECT_EQ(second->dwStartFrame, 1000u + 44100u);
    EXPECT_EQ(second->dwFileFrames, 200000u);
    EXPECT_EQ(second->strFileName, track->strFileName);
    EXPECT_EQ(list->dwTotalFrames, 132300u);
    ExpectConsistent(*list);
}

TEST(TrackList, SplitAtOddTimesNeitherLosesNorRepeatsFrames) {
    for (const DWORD rate : {8000u, 44100u, 48000u}) {
        for (const DWORD start : {0u, 12345u, 441000u * 9}) {
            CTrackList list;
            list.Add(NewTrack(rate * 10, rate, start));
            // These times mostly fall between frames, and 2.5 + 0.5 / rate lies half way between
            // two. Each cut is looked up in the list as the earlier cuts left it, so
            // FindStartTrack has to turn the list time into an offset in the current piece.
            for (const double t : {0.1234567, 1.0 / 3, 2.5 + 0.5 / rate, 7.77777}) {
                CTrack* track = nullptr;
                const double offset = list.FindStartTrack(t, &track);
                list.SplitTrack(track, offset);
            }
            // Each piece must start at the frame where the one before ended. That holds only if
            // the first part's length and the second part's start come from the same rounded
            // number; rounding them separately could lose or repeat a frame.
            DWORD next = start;
            for (CTrack* p = list.GetFirst(); p; p = p->pNext) {
                EXPECT_EQ(p->dwStartFrame, next) << rate << " " << start;
                next += p->dwFrames;
            }
            EXPECT_EQ(next, start + rate * 10);
            ExpectConsistent(list);
        }
    }
}

TEST(TrackList, RangeSplit) {
    {
        auto list = ListOf({88200});
        CTrack* first = reinterpret_cast<CTrack*>(1);
        // Equal times are an empty range here, even 0.0 to 0.0, although GetSampleCount takes that
        // pair as the whole list. An end past the list's 2 s is refused too.
        EXPECT_EQ(list->SplitTrack(0.0, 0.0, &first), 0);
        EXPECT_EQ(list->SplitTrack(0.7, 0.7, &first), 0);
        EXPECT_EQ(list->SplitTrack(0.5, 2.5, &first), 0);
        EXPECT_EQ(first, reinterpret_cast<CTrack*>(1));  // untouched
        // An end of 0.0 after a later start means up to the end of the list. The count of 2 also
        // shows that the refused calls before it cut nothing.
        EXPECT_EQ(list->SplitTrack(0.5, 0.0, &first), 1);
        ASSERT_EQ(list->GetCount(), 2);
        EXPECT_EQ(first, list->GetLast());
        EXPECT_EQ(first->dwStartFrame, 22050u);
        EXPECT_EQ(first->dwFrames, 66150u);
    }
    {
        // 1 s + 1 s + 1 s, cut 0.5 .. 2.25: the run is [0.5, 1), [1, 2), [2, 2.25).
        auto list = ListOf({44100, 44100, 44100});
        CTrack* first = nullptr;
        // The return value counts the tracks in the range, 3, not the tracks in the list, which
        // grows to 5 through two cuts. The last track splits at 0.25 s into 11,025 and 33,075
        // frames.
        ASSERT_EQ(list->SplitTrack(0.5, 2.25, &first), 3);
        ASSERT_EQ(list->GetCount(), 5);
        const auto t = Tracks(*list);
        EXPECT_EQ(first, t[1]);
        std::vector<DWORD> frames;
        for (const CTrack* p : t) frames.push_back(p->dwFrames);
        EXPECT_EQ(frames, (std::vector<DWORD>{22050, 22050, 44100, 11025, 33075}));
        EXPECT_EQ(list->dwTotalFrames, 132300u);
        ExpectConsistent(*list);
    }
    {
        // Cuts on borders split nothing.
        auto list = ListOf({44100, 44100, 44100});
        CTrack* first = nullptr;
        // The start search places 1.0 at the end of the first track, where nothing is left to
        // take, so the range has to begin with the second track.
        ASSERT_EQ(list->SplitTrack(1.0, 2.0, &first), 1);
        EXPECT_EQ(list->GetCount(), 3);
        EXPECT_EQ(first, Tracks(*list)[1]);
        ASSERT_EQ(list->SplitTrack(0.0, 3.0, &first), 3);
        EXPECT_EQ(first, list->GetFirst());
    }
}

TEST(TrackList, SampleCount) {
    // At 1000 Hz a frame lasts 1 ms, so the wanted counts can be read straight from the times.
    auto list = ListOf({1000, 1000, 1000}, 1000);
    // An end of 0.0 means the end of the list, and one past the list is cut back to it, where the
    // range split refuses. For 2.5 to 0.6 the sum is 500 frames to the end plus 600, thus 1100. A
    // start that isn't found gives 0.
    const struct {
        double from, to;
        DWORD want;
    } cases[] = {
        {0.0, 0.0, 3000}, {0.5, 0.0, 2500}, {0.25, 0.75, 500},
        {0.5, 2.5, 2000}, {1.0, 2.0, 1000},  // both on borders: from is found at the end of the first track
        {0.0, 5.0, 3000},                    // past the end: to the end
        {2.5, 0.6, 1100},  // to in an earlier track: the frames from `from` on plus to's offset in its track
        {0.75, 0.25, 0},   // to before from in the same track: no frames
        {-1.0, 0.0, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(list->GetSampleCount(c.from, c.to), c.want) << c.from << " " << c.to;
}

TEST(TrackList, CopyRuns) {
    auto list = ListOf({10, 20, 30, 40});
    const auto t = Tracks(*list);
    {
        // With no target, Copy makes a new list that the caller has to delete, hence the
        // unique_ptr.
        std::unique_ptr<CTrackList> copy(list->Copy(nullptr, t[1], t[1]));
        ASSERT_NE(copy, nullptr);
        ASSERT_EQ(copy->GetCount(), 1);
        EXPECT_NE(copy->GetFirst(), t[1]);
        EXPECT_EQ(copy->GetFirst()->dwFrames, 20u);
        // The source track has a successor, so the copy must not take over its pNext, which would
        // lead into the other list.
        EXPECT_EQ(copy->GetFirst()->pNext, nullptr);
    }
    // A null first means from the head and a null last means to the tail.
    const struct {
        int first, last;  // -1: null
        std::vector<DWORD> want;
    } cases[] = {
        {-1, -1, {10, 20, 30, 40}},
        {1, -1, {20, 30, 40}},
        {-1, 2, {10, 20, 30}},
        {2, 0, {30, 40}},  // last before first: to the end
    };
    for (const auto& c : cases) {
        CTrackList target;
        // The 5-frame track already there shows that Copy appends to the target and doesn't
        // replace its contents.
        target.Add(NewTrack(5));
        EXPECT_EQ(list->Copy(&target, c.first < 0 ? nullptr : t[c.first], c.last < 0 ? nullptr : t[c.last]), &target);
        std::vector<DWORD> got;
        for (const CTrack* p : Tracks(target)) got.push_back(p->dwFrames);
        auto want = c.want;
        want.insert(want.begin(), 5);
        EXPECT_EQ(got, want) << c.first << " " << c.last;
        ExpectConsistent(target);
    }
    CTrack stranger(nullptr, CString());
    CTrackList target;
    // A first track that isn't in the list copies nothing; it is not treated like null, which
    // would copy the whole list.
    list->Copy(&target, &stranger, nullptr);
    EXPECT_EQ(target.GetCount(), 0);

    // Copying a list's run onto its own end.
    list->Copy(list.get(), t[2], nullptr);
    // The run has to end at the tail as it was before copying. Walking on until pNext is null
    // would keep meeting the newly added tracks and never finish.
    std::vector<DWORD> got;
    for (const CTrack* p : Tracks(*list)) got.push_back(p->dwFrames);
    EXPECT_EQ(got, (std::vector<DWORD>{10, 20, 30, 40, 30, 40}));
    ExpectConsistent(*list);
}

TEST(TrackList, CopiesOfAList) {
    auto list = ListOf({10, 20});
    // Building from a pointer and from a reference both give new track objects, so changes to one
    // list's chain don't reach the other.
    CTrackList deep(list.get());
    EXPECT_EQ(deep.GetCount(), 2);
    EXPECT_EQ(deep.dwTotalFrames, 30u);
    EXPECT_NE(deep.GetFirst(), list->GetFirst());
    EXPECT_EQ(deep.GetLast()->pNext, nullptr);
    ExpectConsistent(deep);
    CTrackList byValue(*list);
    EXPECT_NE(byValue.GetFirst(), list->GetFirst());
    EXPECT_EQ(byValue.GetCount(), 2);

    // Assignment shares the tracks; only one of the two lists may then clear them.
    CTrackList shared;
    shared = *list;
    EXPECT_EQ(shared.GetFirst(), list->GetFirst());
    EXPECT_EQ(shared.dwTotalFrames, 30u);
    // Taking the tracks away from shared by hand leaves list as their one holder before both go
    // out of scope. shared goes first, being declared later, so without this it would still point
    // at tracks that list uses.
    shared.pHead = shared.pTail = nullptr;
    shared.nCount = 0;
}

}  // namespace
