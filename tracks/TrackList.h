// The ordered tracks of one decoded sound. The tracks play one after another; the sound's timeline is the
// concatenation of their lengths. The list owns its tracks (never their files).
//
// Time searches allow half a frame of the track in question (0.5 / dwSampleRate) of tolerance, so a time on
// the border between two tracks, or less than half a frame after it, is found in the earlier track.
#pragma once

#include <sonvey/platform/win32/BaseTypes.h>
#include <sonvey/record/SonveyExport.h>
#include <sonvey/tracks/Track.h>

class SONVEY_API CTrackList {
public:
    CTrackList();
    // Deep copies: every track copied (same file, no handle, no cache), in order.
    explicit CTrackList(CTrackList* other);
    CTrackList(const CTrackList& other);
    // Copies the four fields only: both lists then refer to the same tracks, and only one of them may be
    // cleared or destroyed.
    CTrackList& operator=(const CTrackList& other);
    // Clear.
    ~CTrackList();

    // Appends a track that is in no list. Always 1 (0 for a null track).
    int Add(CTrack* track);
    // Links track in right after `after`, or first when `after` is null. Always 0. Nothing happens for a
    // null track, a track already in the list, or an `after` that is not in it.
    int Insert(CTrack* after, CTrack* track);
    // Unlinks and destroys the track; 1, or 0 when it is not in the list.
    int Remove(CTrack* track);
    // Destroys every track. Always 0.
    int Clear();

    int GetCount() const { return nCount; }
    CTrack* GetFirst() const { return pHead; }
    CTrack* GetLast() const { return pTail; }
    // Seconds: the whole timeline; a track's start (end 0) or end (end non-zero), -1.0 for a track not in
    // the list; the longest track.
    double GetTotalTime() const;
    double GetTime(CTrack* track, int end) const;
    double GetMaxTrackTime() const;
    // Recomputes dwTotalFrames from the tracks, stores and returns it (frames, not bytes).
    DWORD GetTotalSampleSize();
    // Frames of the longest track.
    DWORD GetMaxTrackSize() const;
    // Releases every track's cached block.
    void ClearPCMData();

    // Appends copies of the run first..last (null: the first / the last track) to target, or to a new list
    // when target is null (the caller owns it). A `first` not in the list copies nothing; a `last` that does
    // not follow `first` copies to the end. Returns target (null only when a new list cannot be made).
    CTrackList* Copy(CTrackList* target, CTrack* first, CTrack* last);
    // The track that holds time t for a run that starts there: s <= t < e + tolerance. *out gets the track
    // and the result is t minus the track's start (0.0 when under the tolerance); -1.0 and null when none.
    double FindStartTrack(double t, CTrack** out) const;
    // The same for a run that ends at t: s < t <= e + tolerance (t = 0.0 finds no track).
    double FindEndTrack(double t, CTrack** out) const;
    // Splits the track at t seconds from its own start into two tracks over the same file. 1 when split; 0
    // for a null track or one not in the list, t exactly 0.0, t not below the track's length, or a split
    // frame not below its frame count.
    int SplitTrack(CTrack* track, double t);
    // Cuts the timeline at from and to (seconds from the start) so that a run of whole tracks covers the
    // range; *first gets the run's first track and the result is the number of tracks in the run. A `to`
    // of 0.0 or less ends the run at its first track.
    int SplitTrack(double from, double to, CTrack** first);
    // Frames between two times of the timeline (to = 0.0: up to the end).
    DWORD GetSampleCount(double from, double to) const;

    int nCount;
    CTrack* pHead;
    CTrack* pTail;
    DWORD dwTotalFrames;

private:
    bool Contains(const CTrack* track) const;
    double FindTrack(double t, CTrack** out, bool forEnd) const;
};
