// The stand-in program receives a gigabyte without holding it: its resident
// memory stays small while the body streams to disk.
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

extern char** environ;

namespace fennick::standin {
namespace {

constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;
constexpr std::uint64_t kResidentLimit = std::uint64_t{64} << 20;

// The stand-in program on a port of its choosing; stopped when dropped.
class StandinProcess {
 public:
  StandinProcess() {
    const char* build = std::getenv("FENNICK_BUILD_DIR");
    const std::string program = std::string(build ? build : ".") + "/fennick-standin";
    int out[2];
    if (::pipe(out) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    // The bare service: the demo world's generated media would only raise the floor.
    char empty_flag[] = "--empty";
    char* argv[] = {const_cast<char*>(program.c_str()), empty_flag, nullptr};
    if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    // "fennick-standin listening on http://127.0.0.1:{port}"
    FILE* lines = ::fdopen(out[0], "r");
    char line[256] = {};
    if (pid_ > 0 && std::fgets(line, sizeof line, lines)) {
      std::string text(line);
      if (auto colon = text.rfind(':'); colon != std::string::npos) port_ = std::atoi(text.c_str() + colon + 1);
    }
    std::fclose(lines);
  }
  ~StandinProcess() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }

  int port() const { return port_; }
  // The peak resident memory so far (VmHWM), in bytes.
  std::optional<std::uint64_t> peak_resident() const {
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    std::string key;
    while (status >> key) {
      if (key == "VmHWM:") {
        std::uint64_t kib = 0;
        status >> kib;
        return kib * 1024;
      }
      status.ignore(4096, '\n');
    }
    return std::nullopt;
  }

 private:
  pid_t pid_ = -1;
  int port_ = 0;
};

TEST(StandinMemory, AGibibyteBodyStaysOutOfResidentMemory) {
  StandinProcess standin;
  ASSERT_GT(standin.port(), 0) << "the stand-in program did not start";
  httplib::Client client("127.0.0.1", standin.port());
  client.set_write_timeout(120, 0);
  client.set_read_timeout(120, 0);
  const std::string piece(256 * 1024, 'g');
  auto answer = client.Put(
      "/storage/bulk/one-gibibyte", static_cast<std::size_t>(kGiB),
      [&](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
        (void)offset;
        return sink.write(piece.data(), std::min(length, piece.size()));
      },
      "application/octet-stream");
  ASSERT_TRUE(answer) << httplib::to_string(answer.error());
  // No route takes it: the body was read whole and answered.
  EXPECT_EQ(answer->status, 404);
  auto peak = standin.peak_resident();
  ASSERT_TRUE(peak);
  EXPECT_LT(*peak, kResidentLimit) << "peak resident " << (*peak >> 20) << " MiB";
}

}  // namespace
}  // namespace fennick::standin
