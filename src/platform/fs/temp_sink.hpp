// Files written for the user: the bytes go to a temporary file inside the
// target folder and are renamed into place only when complete, so a name in
// the folder is never half written, and never replaced unless asked.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "platform/fs/file.hpp"
#include "platform/http/request.hpp"

namespace fennick::fs {

enum class Replace { No, Yes };

// What every temporary file of ours starts with, so the sweep of files left
// by a killed run never takes a file of the user's (".thesis.docx.part").
inline constexpr std::string_view kTempPrefix = ".fennick-tmp-";
// Whether `name` has the form of our temporary files:
// ".fennick-tmp-{hint}.{12 lower-case hex}.part".
bool is_temp_name(std::string_view name);

// A hidden temporary file in a folder. Any failure (a write, the commit)
// removes it at once, and so does dropping it uncommitted; after a failure or
// a commit the sink is spent and further writes fail.
class TempSink {
 public:
  // Creates ".fennick-tmp-{hint}.{random}.part" in `folder` (exclusively: never an
  // existing file, never through a link). `hint` is only for people looking
  // at the folder meanwhile; it is reduced to a safe component. Temporary
  // files of ours that a killed run left in the folder go first (only those
  // last written before this run started and open nowhere).
  static std::expected<TempSink, Error> create(const Folder& folder, std::string_view hint = "download");

  TempSink(TempSink&& other) noexcept;
  TempSink& operator=(TempSink&& other) noexcept;
  TempSink(const TempSink&) = delete;
  TempSink& operator=(const TempSink&) = delete;
  ~TempSink();

  std::expected<void, Error> write(std::string_view bytes);
  // write() for an answer's body; the sink must outlive the transfer.
  http::BodySink body_sink();
  std::uint64_t written() const { return written_; }
  // Gives the file these permission bits (the temporary file starts private
  // to the umask); commit() writes them to disk with the bytes.
  std::expected<void, Error> set_mode(unsigned mode);
  const std::string& temp_name() const { return temp_name_; }

  // Flushes the file to disk and gives it `name` (one path component, not of
  // the temporary files' form: EINVAL) in the folder. Replace::No fails with EEXIST ("File exists") when the name is
  // taken, atomically: a file that appears meanwhile is never replaced.
  std::expected<void, Error> commit(std::string_view name, Replace replace = Replace::No);
  // Commits under the first free one of `name`, "name (2).ext", "name (3).ext"
  // ... and gives the name it took. A name of the temporary files' form counts
  // as taken, so such a download is numbered like a clash.
  std::expected<std::string, Error> commit_free(std::string_view name);
  // Removes the temporary file now.
  void discard();

 private:
  TempSink(Fd folder, Fd file, std::string temp_name)
      : folder_(std::move(folder)), file_(std::move(file)), temp_name_(std::move(temp_name)) {}
  std::expected<void, Error> fail(Error error);
  std::expected<void, Error> flush();

  Fd folder_;  // our own handle on the folder
  Fd file_;
  std::string temp_name_;
  std::uint64_t written_ = 0;
  bool done_ = false;  // committed or discarded
};

namespace detail {

// The ways a name is taken without replacing: renameat2's RENAME_NOREPLACE,
// then (on file systems without it) a hard link and unlink, then (without
// hard links) an exclusive placeholder replaced by a rename. Exposed so tests
// can try each way on any file system.
enum class NoReplaceWay { Rename, Link, Claim };
std::expected<void, Error> rename_no_replace(int folder, const std::string& from, const std::string& to,
                                             NoReplaceWay first = NoReplaceWay::Rename);

}  // namespace detail

}  // namespace fennick::fs
