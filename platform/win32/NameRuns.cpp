#include "platform/win32/NameRuns.h"

#include <sys/stat.h>

#include <cctype>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace win32 {
namespace {

struct Run {
    std::string folder;
    std::string prefix;
    std::string extension;
    dev_t device = 0;
    ino_t inode = 0;
    unsigned number = 0;
};

// A handful of runs are live at a time (track files, temporary outputs, the setters' files); the oldest
// record makes way when the table is full.
constexpr std::size_t kMaxRuns = 32;

std::mutex g_lock;
std::vector<Run> g_runs;

bool FolderIdentity(const std::string& folder, dev_t& device, ino_t& inode) {
    struct stat st {};
    if (::stat(folder.empty() ? "/" : folder.c_str(), &st) != 0) return false;
    device = st.st_dev;
    inode = st.st_ino;
    return true;
}

Run* Find(const std::string& folder, const std::string& prefix, const std::string& extension) {
    for (Run& r : g_runs)
        if (r.folder == folder && r.prefix == prefix && r.extension == extension) return &r;
    return nullptr;
}

// The number of `name` within the run: prefix, at least two digits, '.', extension. -1 when it is not one.
long NumberInRun(const std::string& name, const Run& run) {
    const std::size_t head = run.prefix.size();
    const std::size_t tail = run.extension.size() + 1;
    if (name.size() < head + 2 + tail || name.compare(0, head, run.prefix) != 0 ||
        name[name.size() - tail] != '.' || name.compare(name.size() - run.extension.size(), std::string::npos,
                                                        run.extension) != 0)
        return -1;
    const std::string digits = name.substr(head, name.size() - tail - head);
    for (char c : digits)
        if (!std::isdigit(static_cast<unsigned char>(c))) return -1;
    if (digits.size() > 9) return -1;
    return std::strtol(digits.c_str(), nullptr, 10);
}

}  // namespace

unsigned NameRuns::Resume(const std::string& folder, const std::string& prefix, const std::string& extension) {
    dev_t device = 0;
    ino_t inode = 0;
    if (!FolderIdentity(folder, device, inode)) return 0;
    std::lock_guard guard(g_lock);
    const Run* run = Find(folder, prefix, extension);
    if (!run || run->device != device || run->inode != inode) return 0;
    return run->number;
}

void NameRuns::Found(const std::string& folder, const std::string& prefix, const std::string& extension,
                     unsigned number) {
    dev_t device = 0;
    ino_t inode = 0;
    if (!FolderIdentity(folder, device, inode)) return;
    std::lock_guard guard(g_lock);
    Run* run = Find(folder, prefix, extension);
    if (!run) {
        if (g_runs.size() >= kMaxRuns) g_runs.erase(g_runs.begin());
        g_runs.push_back(Run{folder, prefix, extension});
        run = &g_runs.back();
    }
    run->device = device;
    run->inode = inode;
    run->number = number;
}

void NameRuns::Deleted(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    std::lock_guard guard(g_lock);
    for (Run& r : g_runs) {
        if (r.folder != folder) continue;
        const long n = NumberInRun(name, r);
        if (n >= 0 && static_cast<unsigned long>(n) < r.number) r.number = static_cast<unsigned>(n);
    }
}

}  // namespace win32
