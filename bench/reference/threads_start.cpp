// What a C++ program pays to start four std::threads that do nothing, join
// them and print mutex_sum's line with std::cout: the start-up part of the
// modern yardstick's run, for comparison with the same in C
// (threads_start.c). Not shipped.

#include <iostream>
#include <thread>
#include <vector>

int main()
{
    std::vector<std::thread> workers;
    workers.reserve(4);
    for (int k = 0; k < 4; ++k) {
        workers.emplace_back([] {});
    }
    for (std::thread &worker : workers) {
        worker.join();
    }
    std::cout << "Final answer: " << 0 << '\n';
    return std::cout.good() ? 0 : 1;
}
