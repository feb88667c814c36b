// mutex_sum's algorithm written the usual modern C++ way: std::thread,
// std::mutex with std::lock_guard, and std::cout. The same four workers, the
// same lock per addition and the same line; built with the same flags, as
// the evidence for the program's C style. Not shipped.
//
// Built twice: as written, where the mutex and the total fall wherever the
// compiler puts them, and with ONE_LINE defined, where they share one 64-byte
// line as in mutex_sum, so that the cost of the split can be told apart.

#include <cstdint>
#include <iostream>
#include <mutex>
#include <thread>
#include <vector>

namespace {

#ifdef ONE_LINE
struct alignas(64) shared_line {
    std::mutex lock;
    std::int64_t ans = 0;
} line;
std::mutex &lock = line.lock;
std::int64_t &ans = line.ans;
#else
std::int64_t ans = 0;
std::mutex lock;
#endif

void calc(std::int32_t k)
{
    for (std::int32_t i = k * 250000; i < (k + 1) * 250000; ++i) {
        const std::lock_guard<std::mutex> guard(lock);
        ans += i;
    }
}

}  // namespace

int main()
{
    std::vector<std::thread> workers;
    workers.reserve(4);
    for (std::int32_t k = 0; k < 4; ++k) {
        workers.emplace_back(calc, k);
    }
    for (std::thread &worker : workers) {
        worker.join();
    }
    std::cout << "Final answer: " << ans << '\n';
    return std::cout.good() ? 0 : 1;
}
