// A second process for the semaphore tests.
//   semaphore_holder NAME hold   take NAME; print "held" or "busy"; when held, keep it until the
//                                standard input closes, then exit without releasing it
//   semaphore_holder NAME try    take NAME; exit 0 when taken, 1 when busy, 2 on failure
//   semaphore_holder NAME open   open NAME; exit 0 when it exists, 1 when not
#include <unistd.h>

#include <cstdio>
#include <string_view>

#include "win/semaphores.h"

int main(int argc, char** argv) {
  using namespace orvik::win;
  if (argc != 3) return 64;
  const std::string_view name = argv[1];
  const std::string_view mode = argv[2];
  if (mode == "open") return OpenNamedSemaphore(name).Valid() ? 0 : 1;

  Semaphore semaphore = CreateNamedSemaphore(name);
  if (!semaphore) return 3;
  const WaitResult taken = semaphore.Wait(0);
  if (mode == "try")
    return taken == WaitResult::Signaled ? 0 : taken == WaitResult::Timeout ? 1 : 2;
  if (mode != "hold") return 64;

  std::puts(taken == WaitResult::Signaled ? "held" : "busy");
  std::fflush(stdout);
  if (taken != WaitResult::Signaled) return 1;
  char ignored[64];
  while (::read(STDIN_FILENO, ignored, sizeof ignored) > 0) {}
  return 0;
}
