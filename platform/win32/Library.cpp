#include "platform/win32/Library.h"

#include <dlfcn.h>

namespace win32 {

// Only the last path component is renamed, and its case is kept: "bin\Foo.DLL" becomes
// "bin/libFoo.so".
std::string LinuxLibraryName(const std::string& windowsName) {
    std::string name = windowsName;
    const auto slash = name.find_last_of("/\\");
    std::string folder;
    if (slash != std::string::npos) {
        folder = name.substr(0, slash + 1);
        name = name.substr(slash + 1);
        for (auto& ch : folder)
            if (ch == '\\') ch = '/';
    }
    auto lower = name;
    for (auto& ch : lower) ch = static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch - 'A' + 'a' : ch);
    if (lower.size() > 4 && lower.compare(lower.size() - 4, 4, ".dll") == 0) {
        name = name.substr(0, name.size() - 4);
        if (name.rfind("lib", 0) != 0) name = "lib" + name;
        name += ".so";
    }
    return folder + name;
}

}  // namespace win32

namespace {
std::string FolderOfThisLibrary() {
    // Looking up the address of a function defined here yields the path of the binary that
    // contains it.
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(&win32::LinuxLibraryName), &info) == 0 || !info.dli_fname) return {};
    const std::string path = info.dli_fname;
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}
}  // namespace

// A library once loaded stays mapped until the process ends; FreeLibrary gives its handle back. The MP3 codec
// loads its encoder plug-in for every codec object, and batches run codec objects on several threads at once:
// unmapping it when the last object goes would run its static destructors and map it afresh for the next
// file, a load per file for nothing, while another thread may be loading it again.
constexpr int kLoadFlags = RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE;

HMODULE LoadLibraryW(const CString& name) {
    const std::string file = win32::LinuxLibraryName(name.ToUtf8());
    if (file.empty()) return nullptr;
    if (file.find('/') == std::string::npos) {
        const std::string folder = FolderOfThisLibrary();
        if (!folder.empty()) {
            for (const std::string& place : {folder + "sonvey/", folder})
                if (void* h = ::dlopen((place + file).c_str(), kLoadFlags)) return h;
        }
    }
    return ::dlopen(file.c_str(), kLoadFlags);
}

FARPROC GetProcAddress(HMODULE module, const char* procName) {
    if (!module || !procName) return nullptr;
    return reinterpret_cast<FARPROC>(::dlsym(module, procName));
}

BOOL FreeLibrary(HMODULE module) { return module && ::dlclose(module) == 0 ? TRUE : FALSE; }
