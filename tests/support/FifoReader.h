// A reader at the far end of a FIFO, for tests of outputs written into one, and a guard that unblocks an
// open that waits on a FIFO without a writer, so that a test of "fails at once" fails instead of hanging.
#pragma once

#include <chrono>
#include <cstdint>
#include <future>
#include <string>
#include <vector>

namespace testsupport {

// Opens the FIFO for reading at once (so a writer finds a reader) and drains it on a thread of its own
// until the writer closes it.
class FifoReader {
public:
    explicit FifoReader(const std::string& path);
    ~FifoReader();
    FifoReader(const FifoReader&) = delete;
    FifoReader& operator=(const FifoReader&) = delete;
    // What came through (waits for the writer to close, at most a few seconds).
    std::vector<std::uint8_t> Bytes();

private:
    int m_fd;
    std::future<std::vector<std::uint8_t>> m_bytes;
};

// Runs `call` and reports how long it took. If it has not returned after `patience`, the FIFO is opened
// for writing and closed again, which ends a read-side open that waits for a writer, so a hanging call
// returns (late) rather than hanging the test.
template <typename Call>
std::chrono::milliseconds TimeAgainstFifo(const std::string& fifo, Call call,
                                          std::chrono::milliseconds patience = std::chrono::seconds(3));

void UnblockFifoReaders(const std::string& fifo);

template <typename Call>
std::chrono::milliseconds TimeAgainstFifo(const std::string& fifo, Call call, std::chrono::milliseconds patience) {
    const auto start = std::chrono::steady_clock::now();
    std::promise<void> done;
    auto finished = done.get_future();
    auto watchdog = std::async(std::launch::async, [&] {
        while (finished.wait_for(patience) != std::future_status::ready) UnblockFifoReaders(fifo);
    });
    call();
    done.set_value();
    watchdog.get();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
}

}  // namespace testsupport
