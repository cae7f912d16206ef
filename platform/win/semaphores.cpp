// Named semaphores over open-file-description locks, and in-process unnamed semaphores.
#include "semaphores.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "file_descriptor.h"
#include "runtime_directory.h"

namespace orvik::win {

class SemaphoreState {
 public:
  virtual ~SemaphoreState() = default;
  virtual WaitResult Wait(std::uint32_t timeoutMilliseconds) = 0;
  virtual bool Release() = 0;
};

namespace {

using Clock = std::chrono::steady_clock;

class UnnamedSemaphoreState final : public SemaphoreState {
 public:
  WaitResult Wait(std::uint32_t timeoutMilliseconds) override {
    std::unique_lock lock(mutex_);
    const auto isFree = [this] { return !held_; };
    if (timeoutMilliseconds == kInfinite) {
      released_.wait(lock, isFree);
    } else if (!released_.wait_for(lock, std::chrono::milliseconds(timeoutMilliseconds), isFree)) {
      return WaitResult::Timeout;
    }
    held_ = true;
    return WaitResult::Signaled;
  }

  bool Release() override {
    {
      std::lock_guard lock(mutex_);
      if (!held_) {
        SetLastError(kErrorTooManyPosts);
        return false;
      }
      held_ = false;
    }
    released_.notify_one();
    return true;
  }

 private:
  std::mutex mutex_;
  std::condition_variable released_;
  bool held_ = false;
};

// Byte 0 of a lock file is the count: a write lock on it means "taken". Byte 1 carries a shared
// lock of every process that has the name open, which is how an open or a create learns whether
// the semaphore exists elsewhere.
constexpr off_t kCountByte = 0;
constexpr off_t kOpenMarkByte = 1;
// Bytes 8 to 11 carry the process id of the last taker, written after the take: an open-file-
// description lock does not say whose it is, and a tool that shows who holds a board needs that.
// Only the lock on byte 0 decides anything; the id is a note beside it.
constexpr off_t kHolderOffset = 8;

int LockByte(int descriptor, short type, off_t byte) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = byte;
  lock.l_len = 1;
  int result = 0;
  do {
    result = ::fcntl(descriptor, F_OFD_SETLK, &lock);
  } while (result != 0 && errno == EINTR);
  return result;
}

// True when some other open file description holds a lock on `byte`.
bool OthersHoldByte(int descriptor, off_t byte) {
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = byte;
  lock.l_len = 1;
  return ::fcntl(descriptor, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
}

class NamedSemaphoreState final : public SemaphoreState {
 public:
  explicit NamedSemaphoreState(FileDescriptor lockFile)
      : lockFile_(std::move(lockFile)), ownerProcess_(::getpid()) {}

  // Only the process that opened the lock file may share it: a child made by fork inherits the
  // parent's table, but must get a lock file description of its own.
  bool BelongsToThisProcess() const { return ownerProcess_ == ::getpid(); }

  WaitResult Wait(std::uint32_t timeoutMilliseconds) override {
    // Another process gives no signal when it releases, so a wait with a time-out polls, with
    // pauses that grow to a few milliseconds.
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMilliseconds);
    auto pause = std::chrono::microseconds(500);
    for (;;) {
      const WaitResult result = TryTake();
      if (result != WaitResult::Timeout || timeoutMilliseconds == 0) return result;
      if (timeoutMilliseconds != kInfinite) {
        const auto now = Clock::now();
        if (now >= deadline) return WaitResult::Timeout;
        pause =
            std::min(pause, std::chrono::duration_cast<std::chrono::microseconds>(deadline - now));
      }
      std::this_thread::sleep_for(pause);
      pause = std::min(pause * 2, std::chrono::microseconds(8000));
    }
  }

  bool Release() override {
    std::lock_guard lock(mutex_);
    if (!held_) {
      SetLastError(kErrorTooManyPosts);
      return false;
    }
    if (LockByte(lockFile_.Get(), F_UNLCK, kCountByte) != 0) {
      SetLastError(kErrorGenFailure);
      return false;
    }
    held_ = false;
    return true;
  }

 private:
  WaitResult TryTake() {
    std::lock_guard lock(mutex_);
    if (held_) return WaitResult::Timeout;
    if (LockByte(lockFile_.Get(), F_WRLCK, kCountByte) == 0) {
      held_ = true;
      const std::uint32_t holder = static_cast<std::uint32_t>(::getpid());
      [[maybe_unused]] const ssize_t noted =
          ::pwrite(lockFile_.Get(), &holder, sizeof holder, kHolderOffset);
      return WaitResult::Signaled;
    }
    if (errno == EAGAIN || errno == EACCES) return WaitResult::Timeout;
    SetLastError(kErrorGenFailure);
    return WaitResult::Failed;
  }

  std::mutex mutex_;
  FileDescriptor lockFile_;
  pid_t ownerProcess_;
  bool held_ = false;
};

// Every handle of this process to one lock file shares one state, found by the file's identity.
class NamedSemaphoreTable {
 public:
  static NamedSemaphoreTable& Instance() {
    static NamedSemaphoreTable table;
    return table;
  }

  Semaphore Open(std::string_view name, bool create) {
    const std::optional<std::string> encoded = EncodeNameComponent(name, NameCase::Sensitive);
    if (!encoded) {
      SetLastError(kErrorInvalidName);
      return {};
    }
    const FileDescriptor folder = OpenRuntimeDirectory();
    if (!folder.Valid()) return {};
    const std::string fileName = "semaphore-" + *encoded;
    const int flags = O_RDWR | O_NOFOLLOW | O_CLOEXEC | (create ? O_CREAT : 0);
    FileDescriptor lockFile(::openat(folder.Get(), fileName.c_str(), flags, 0600));
    if (!lockFile.Valid()) {
      SetLastError(errno == ENOENT ? kErrorFileNotFound : kErrorAccessDenied);
      return {};
    }
    struct stat status {};
    if (::fstat(lockFile.Get(), &status) != 0 || !S_ISREG(status.st_mode) ||
        status.st_uid != ::geteuid()) {
      SetLastError(kErrorAccessDenied);
      return {};
    }
    const FileIdentity identity{static_cast<std::uint64_t>(status.st_dev),
                                static_cast<std::uint64_t>(status.st_ino)};

    std::lock_guard lock(mutex_);
    if (auto found = states_.find(identity); found != states_.end()) {
      if (auto shared = found->second.lock(); shared && shared->BelongsToThisProcess()) {
        SetLastError(create ? kErrorAlreadyExists : kErrorSuccess);
        return Semaphore(std::move(shared));
      }
    }
    const bool existed = OthersHoldByte(lockFile.Get(), kOpenMarkByte);
    if (!create && !existed) {
      SetLastError(kErrorFileNotFound);
      return {};
    }
    if (LockByte(lockFile.Get(), F_RDLCK, kOpenMarkByte) != 0) {
      SetLastError(kErrorGenFailure);
      return {};
    }
    std::erase_if(states_, [](const auto& entry) { return entry.second.expired(); });
    auto state = std::make_shared<NamedSemaphoreState>(std::move(lockFile));
    states_[identity] = state;
    SetLastError(existed && create ? kErrorAlreadyExists : kErrorSuccess);
    return Semaphore(std::move(state));
  }

 private:
  using FileIdentity = std::pair<std::uint64_t, std::uint64_t>;
  std::mutex mutex_;
  std::map<FileIdentity, std::weak_ptr<NamedSemaphoreState>> states_;
};

// No exception leaves this layer: the only ones possible are allocation and mutex failures.
template <typename Factory>
Semaphore Guarded(Factory factory) {
  try {
    return factory();
  } catch (const std::exception&) {
    SetLastError(kErrorNotEnoughMemory);
    return {};
  }
}

}  // namespace

Semaphore::Semaphore(std::shared_ptr<SemaphoreState> state) : state_(std::move(state)) {}
Semaphore::~Semaphore() = default;
Semaphore::Semaphore(Semaphore&&) noexcept = default;
Semaphore& Semaphore::operator=(Semaphore&&) noexcept = default;

WaitResult Semaphore::Wait(std::uint32_t timeoutMilliseconds) {
  if (!state_) {
    SetLastError(kErrorInvalidHandle);
    return WaitResult::Failed;
  }
  try {
    return state_->Wait(timeoutMilliseconds);
  } catch (const std::exception&) {
    SetLastError(kErrorGenFailure);
    return WaitResult::Failed;
  }
}

bool Semaphore::Release() {
  if (!state_) {
    SetLastError(kErrorInvalidHandle);
    return false;
  }
  try {
    return state_->Release();
  } catch (const std::exception&) {
    SetLastError(kErrorGenFailure);
    return false;
  }
}

void Semaphore::Close() { state_.reset(); }

Semaphore CreateNamedSemaphore(std::string_view name) {
  return Guarded([&] { return NamedSemaphoreTable::Instance().Open(name, true); });
}

Semaphore OpenNamedSemaphore(std::string_view name) {
  return Guarded([&] { return NamedSemaphoreTable::Instance().Open(name, false); });
}

std::optional<std::uint32_t> NamedSemaphoreHolder(std::string_view name) {
  const std::optional<std::string> encoded = EncodeNameComponent(name, NameCase::Sensitive);
  if (!encoded) return std::nullopt;
  const FileDescriptor folder = OpenRuntimeDirectory();
  if (!folder.Valid()) return std::nullopt;
  const std::string fileName = "semaphore-" + *encoded;
  // Never created here: a name nobody has made is free.
  const FileDescriptor lockFile(
      ::openat(folder.Get(), fileName.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC));
  if (!lockFile.Valid()) return std::nullopt;
  struct stat status {};
  if (::fstat(lockFile.Get(), &status) != 0 || !S_ISREG(status.st_mode) ||
      status.st_uid != ::geteuid()) {
    return std::nullopt;
  }
  if (!OthersHoldByte(lockFile.Get(), kCountByte)) return std::nullopt;
  std::uint32_t holder = 0;
  if (::pread(lockFile.Get(), &holder, sizeof holder, kHolderOffset) !=
      static_cast<ssize_t>(sizeof holder)) {
    return 0;
  }
  return holder;
}

Semaphore CreateUnnamedSemaphore() {
  return Guarded([] {
    Semaphore semaphore(std::make_shared<UnnamedSemaphoreState>());
    SetLastError(kErrorSuccess);
    return semaphore;
  });
}

}  // namespace orvik::win
