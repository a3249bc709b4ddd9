#pragma once
// Runs a coroutine on the runtime and blocks the test thread (bounded) for its result.

#include <chrono>
#include <future>
#include <stdexcept>

#include <boost/asio/use_future.hpp>

#include "common/runtime.hpp"

namespace korvanta::testing {

template <class T>
T run_task(Task<T> task, std::chrono::seconds limit = std::chrono::seconds(60)) {
  auto future = asio::co_spawn(asio::make_strand(runtime()), std::move(task), asio::use_future);
  if (future.wait_for(limit) != std::future_status::ready) throw std::runtime_error("task timed out");
  return future.get();
}

}  // namespace korvanta::testing
