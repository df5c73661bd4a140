// A fresh folder under the system's temporary directory, removed with all it
// holds when the object goes.
#pragma once

#include <filesystem>
#include <string>

namespace fennick::testkit {

class TempDir {
 public:
  explicit TempDir(const std::string& prefix = "fennick-test");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::string str() const { return path_.string(); }
  std::filesystem::path operator/(const std::filesystem::path& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

}  // namespace fennick::testkit
