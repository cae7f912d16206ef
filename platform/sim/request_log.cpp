/*
 * Keeps a process-wide queue of copies of the requests passed to LogRequest, guarded by one mutex.
 * Once it holds kKeptRequests it drops the oldest for each new one. RequestLog returns a snapshot
 * copy, and ClearRequestLog empties the queue.
 */
#include "request_log.h"

#include <deque>
#include <mutex>
#include <vector>

#include "sim_control.h"

namespace orvik::sim {

namespace {

constexpr std::size_t kKeptRequests = 4096;

struct RequestLogStore {
  std::mutex mutex;
  std::deque<std::vector<std::byte>> requests;
};

// A function-local static is built on its first use, so logging works from any thread without an
// initialisation order to keep.
RequestLogStore& Store() {
  static RequestLogStore store;
  return store;
}

}  // namespace

void LogRequest(std::span<const std::byte> request) {
  RequestLogStore& store = Store();
  std::lock_guard lock(store.mutex);
  if (store.requests.size() == kKeptRequests) store.requests.pop_front();
  store.requests.emplace_back(request.begin(), request.end());
}

std::vector<std::vector<std::byte>> RequestLog() {
  RequestLogStore& store = Store();
  std::lock_guard lock(store.mutex);
  return {store.requests.begin(), store.requests.end()};
}

void ClearRequestLog() {
  RequestLogStore& store = Store();
  std::lock_guard lock(store.mutex);
  store.requests.clear();
}

}  // namespace orvik::sim
