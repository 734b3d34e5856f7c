// The pages of an Ogg file as the tests see them, read from its bytes by their own walk (not through libogg),
// and written back with their sequence numbers and checksums made anew: the independent measure of a
// stream's last granule position, and the maker of streams cut at a page boundary.
#pragma once

#include <cstdint>
#include <vector>

namespace testsupport {

struct OggPage {
    std::size_t offset = 0, size = 0;
    std::uint8_t flags = 0;  // 1 continued, 2 first page, 4 last page
    std::int64_t granule = 0;
    std::uint32_t serial = 0, sequence = 0;
};

// The whole pages at the start of `bytes`, up to the first bytes that are not a whole page.
std::vector<OggPage> ReadOggPages(const std::vector<std::uint8_t>& bytes);

// The granule position of the last page with a granule position of the stream that opens `bytes`, walking up
// to its last page (a chained link after it is not read) or to the first bytes that are not a whole page.
std::int64_t FirstStreamLastGranule(const std::vector<std::uint8_t>& bytes);

// `pages` of `bytes` one after the other, numbered from 0 with their checksums made for the new numbers.
std::vector<std::uint8_t> WriteOggPages(const std::vector<std::uint8_t>& bytes, const std::vector<OggPage>& pages);

}  // namespace testsupport
