// The async run time: detached tasks on their own threads. Asynchronous
// commands and the background loops run here; nothing waits for them.
#pragma once

#include <functional>
#include <thread>

namespace tovik {

inline void spawn_task(std::function<void()> task) { std::thread(std::move(task)).detach(); }

}  // namespace tovik
