// The one place where calls reach the GTK main loop. From the main thread a
// call acts at once; from a worker an operation is queued and counts as done
// once queued, and a query waits for the main loop's answer. Nothing on the
// main thread ever waits for a worker.
#pragma once

#include <functional>
#include <future>
#include <memory>

#include "lib/result.h"

namespace tovik::shell::gtk {

// Marks the calling thread as the one that runs the main loop.
void remember_main_thread();
bool on_main_thread();

// Runs the task on the main loop: at once on the main thread, queued from
// any other.
void post_to_main(std::function<void()> task);

template <class T>
T ask_main(std::function<T()> query) {
  if (on_main_thread()) return query();
  auto promise = std::make_shared<std::promise<T>>();
  auto answer = promise->get_future();
  post_to_main([promise, query = std::move(query)] { promise->set_value(query()); });
  return answer.get();
}

// Failures of a queued operation surface nowhere: the caller was told
// "done" when it was queued.
inline Status act_on_main(std::function<Status()> operation) {
  if (on_main_thread()) return operation();
  post_to_main([operation = std::move(operation)] { (void)operation(); });
  return {};
}

}  // namespace tovik::shell::gtk
