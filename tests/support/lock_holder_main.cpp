// A second process on the same computer: takes the named semaphores given on its command line
// (zero time-out), says "held" on its standard output, and keeps them until its standard input
// closes or it is killed. Answers 2, saying "busy", when one of them is taken elsewhere.
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "win/semaphores.h"

int main(int argc, char** argv) {
  std::vector<orvik::win::Semaphore> held;
  for (int i = 1; i < argc; ++i) {
    orvik::win::Semaphore lock = orvik::win::CreateNamedSemaphore(argv[i]);
    if (!lock || lock.Wait(0) != orvik::win::WaitResult::Signaled) {
      std::puts("busy");
      return 2;
    }
    held.push_back(std::move(lock));
  }
  std::puts("held");
  std::fflush(stdout);
  char byte = 0;
  while (::read(STDIN_FILENO, &byte, 1) > 0) {}
  for (orvik::win::Semaphore& lock : held) lock.Release();
  return 0;
}
