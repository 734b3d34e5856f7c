// A C++20 host: the package's compile flags must leave the host's language standard as the host chose it
// (concepts are C++20), and the library's names must work beside the host's own C++20 code.
#include <sonvey/sonvey.h>

#include <concepts>
#include <cstdio>

template <std::integral T>
constexpr T Twice(T value) {
    return value * 2;
}

int main() {
    static_assert(std::integral<DWORD> && sizeof(WAVEFORMATEX) == 18);
    CSoundFileInfo info;
    const CString name = MakeUniqueFileName(CString("/nonexistent-sonvey-folder"), CString("save"), CString("wav"));
    if (Twice(info.wChannels) != 4 || name.ToUtf8() != "/nonexistent-sonvey-folder/save00.wav") {
        std::printf("cxx20 host: wrong results\n");
        return 1;
    }
    std::printf("cxx20 host: ok\n");
    return 0;
}
