// How the background loops and the receipt wait between steps. The program
// sleeps; tests pass their own function to step a loop one pass at a time
// and to see every wait that was asked for.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace tovik {

using SleepFor = std::function<void(std::chrono::milliseconds)>;

inline void real_sleep(std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); }

}  // namespace tovik
