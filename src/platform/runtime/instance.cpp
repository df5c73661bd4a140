#include "platform/runtime/instance.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <system_error>
#include <thread>

#include "platform/fs/private.hpp"
#include "platform/log/log.hpp"

namespace fennick::runtime {

namespace {

constexpr std::string_view kRequest = "present\n";
constexpr std::string_view kAnswer = "ok\n";
// How long the listener waits for a peer's request before it hangs up.
constexpr int kPeerWaitMs = 1000;

std::string system_text(int code) { return std::error_code(code, std::generic_category()).message(); }

std::optional<sockaddr_un> socket_address(const std::filesystem::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string& text = path.native();
  if (text.size() >= sizeof(address.sun_path)) return std::nullopt;
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  return address;
}

// Reads until `expected` has come or the peer went quiet for `wait_ms`.
bool read_expected(int fd, std::string_view expected, int wait_ms) {
  std::string got;
  while (got.size() < expected.size()) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, wait_ms) <= 0) return false;
    char buffer[16];
    ssize_t n = ::read(fd, buffer, std::min(sizeof(buffer), expected.size() - got.size()));
    if (n <= 0) return false;
    got.append(buffer, static_cast<std::size_t>(n));
  }
  return got == expected;
}

bool write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

std::expected<InstanceLock, InstanceLock::Refused> InstanceLock::take(const std::filesystem::path& dir) {
  if (auto made = fs::make_private_folder(dir); !made) {
    return std::unexpected(Refused{false, made.error().text + " (" + dir.string() + ")", dir});
  }
  const auto file = dir / ".instance.lock";
  int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY,
                  fs::kPrivateFileMode);
  if (fd < 0) {
    const int code = errno;
    return std::unexpected(Refused{false, (code == ELOOP ? std::string("it is a link") : system_text(code)) + " (" +
                                              file.string() + ")",
                                   file});
  }
  // Only a file of this user is a lock of ours: a lock another user can
  // take keeps this program from its own folder.
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) {
    ::close(fd);
    return std::unexpected(Refused{false, "it is not a file of yours (" + file.string() + ")", file});
  }
  // flock, not fcntl locks: it belongs to this open file, so no other open
  // of the same file in this process (SQLite's) can drop it by closing.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    int code = errno;
    ::close(fd);
    if (code == EWOULDBLOCK) return std::unexpected(Refused{true, "the data folder is in use by another copy", dir});
    return std::unexpected(Refused{false, system_text(code) + " (" + file.string() + ")", file});
  }
  return InstanceLock(fd);
}

InstanceLock::InstanceLock(InstanceLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

InstanceLock& InstanceLock::operator=(InstanceLock&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

InstanceLock::~InstanceLock() {
  if (fd_ >= 0) ::close(fd_);
}

std::filesystem::path instance_socket_path(const std::filesystem::path& dir) { return dir / ".instance.sock"; }

struct PresentListener::State {
  int listen_fd = -1;
  int wake[2] = {-1, -1};
  std::filesystem::path path;
  std::function<void()> present;
  std::thread thread;

  ~State() {
    for (int fd : {listen_fd, wake[0], wake[1]}) {
      if (fd >= 0) ::close(fd);
    }
  }

  void serve() {
    for (;;) {
      pollfd fds[2] = {{listen_fd, POLLIN, 0}, {wake[0], POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (fds[1].revents) return;
      int peer = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (peer < 0) continue;
      // One short request at a time: a silent peer holds the thread for at most kPeerWaitMs.
      if (read_expected(peer, kRequest, kPeerWaitMs)) {
        FNK_INFO(log::kLib, "a second start asked for the window");
        present();
        (void)write_all(peer, kAnswer);
      }
      ::close(peer);
    }
  }
};

std::expected<std::unique_ptr<PresentListener>, std::string> PresentListener::start(
    const std::filesystem::path& socket, std::function<void()> present) {
  auto address = socket_address(socket);
  if (!address) return std::unexpected("the socket path is too long (" + socket.string() + ")");
  auto state = std::make_unique<State>();
  state->path = socket;
  state->present = std::move(present);
  state->listen_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (state->listen_fd < 0 || ::pipe2(state->wake, O_CLOEXEC) != 0) {
    return std::unexpected(system_text(errno) + " (" + socket.string() + ")");
  }
  ::unlink(socket.c_str());  // a stale one from a killed copy; the lock says it is ours
  // The socket is made by the umask (srwxrwxrwx under 000); the folder
  // around it already keeps others out, and the socket closes itself too.
  if (::bind(state->listen_fd, reinterpret_cast<const sockaddr*>(&*address), sizeof(*address)) != 0 ||
      ::chmod(socket.c_str(), fs::kPrivateFileMode) != 0 || ::listen(state->listen_fd, 4) != 0) {
    return std::unexpected(system_text(errno) + " (" + socket.string() + ")");
  }
  State* raw = state.get();
  state->thread = std::thread([raw] { raw->serve(); });
  return std::unique_ptr<PresentListener>(new PresentListener(std::move(state)));
}

PresentListener::PresentListener(std::unique_ptr<State> state) : state_(std::move(state)) {}

PresentListener::~PresentListener() {
  (void)!::write(state_->wake[1], "x", 1);
  if (state_->thread.joinable()) state_->thread.join();
  ::unlink(state_->path.c_str());
}

bool ask_to_present(const std::filesystem::path& socket, std::chrono::milliseconds bound) {
  auto address = socket_address(socket);
  if (!address) return false;
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  bool answered = ::connect(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof(*address)) == 0 &&
                  write_all(fd, kRequest) && read_expected(fd, kAnswer, static_cast<int>(bound.count()));
  ::close(fd);
  return answered;
}

}  // namespace fennick::runtime
