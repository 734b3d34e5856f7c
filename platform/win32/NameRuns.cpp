#include "platform/win32/NameRuns.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdint>
#include <mutex>
#include <vector>

namespace win32 {
namespace {

// What tells one state of a folder from another: which folder it is (a folder removed and made again under
// the same name may get the same inode, but not the same birth time) and when its entries last changed.
struct FolderStamp {
    std::uint64_t device = 0, inode = 0;
    std::int64_t bornSeconds = 0, changedSeconds = 0;
    std::uint32_t bornNanoseconds = 0, changedNanoseconds = 0;
    bool operator==(const FolderStamp&) const = default;
};

bool StampOf(const std::string& folder, FolderStamp& stamp) {
    struct statx st {};
    if (::statx(AT_FDCWD, folder.empty() ? "/" : folder.c_str(), 0, STATX_INO | STATX_MTIME | STATX_BTIME, &st) != 0 ||
        !(st.stx_mask & STATX_MTIME))
        return false;
    stamp.device = (std::uint64_t{st.stx_dev_major} << 32) | st.stx_dev_minor;
    stamp.inode = st.stx_ino;
    stamp.changedSeconds = st.stx_mtime.tv_sec;
    stamp.changedNanoseconds = st.stx_mtime.tv_nsec;
    if (st.stx_mask & STATX_BTIME) {
        stamp.bornSeconds = st.stx_btime.tv_sec;
        stamp.bornNanoseconds = st.stx_btime.tv_nsec;
    }
    return true;
}

struct Run {
    std::string folder, prefix, extension;
    std::string lastName;
    unsigned number = 0;
    bool stamped = false;  // the folder was stamped after lastName was created
    FolderStamp stamp;
};

// A handful of runs are live at a time (track files, temporary outputs, the setters' files); the oldest
// record makes way when the table is full.
constexpr std::size_t kMaxRuns = 32;

std::mutex g_lock;
std::vector<Run> g_runs;

Run* Find(const std::string& folder, const std::string& prefix, const std::string& extension) {
    for (Run& r : g_runs)
        if (r.folder == folder && r.prefix == prefix && r.extension == extension) return &r;
    return nullptr;
}

}  // namespace

unsigned NameRuns::Resume(const std::string& folder, const std::string& prefix, const std::string& extension) {
    FolderStamp now;
    if (!StampOf(folder, now)) return 0;
    std::lock_guard guard(g_lock);
    const Run* run = Find(folder, prefix, extension);
    return run && run->stamped && run->stamp == now ? run->number : 0;
}

void NameRuns::Found(const std::string& folder, const std::string& prefix, const std::string& extension,
                     unsigned number, const std::string& path) {
    std::lock_guard guard(g_lock);
    Run* run = Find(folder, prefix, extension);
    if (!run) {
        if (g_runs.size() >= kMaxRuns) g_runs.erase(g_runs.begin());
        run = &g_runs.emplace_back();
        run->folder = folder;
        run->prefix = prefix;
        run->extension = extension;
    }
    run->number = number;
    run->lastName = path;
    run->stamped = false;
}

void NameRuns::Created(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash);
    std::lock_guard guard(g_lock);
    for (Run& r : g_runs)
        if (r.lastName == path) r.stamped = StampOf(folder, r.stamp);
}

}  // namespace win32
