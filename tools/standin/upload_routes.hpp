// The stand-in's upload road: upload URLs and completion, multipart create,
// part URLs, completion and abort, and the object storage behind presigned
// URLs on the same server. It counts what tests need to see exactly-once
// delivery: completions per media id, aborts, parts in flight at once.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "standin/server.hpp"

namespace fennick::standin {

// Stored bytes as the server handed them to the route: small ones in
// memory, large ones in the server's file of the body, never copied.
struct Blob {
  std::shared_ptr<const std::string> bytes;
  std::shared_ptr<const BodyFile> file;
  std::uint64_t size = 0;
  std::string sha256;

  // The bytes in pieces of at most a few MiB, in order.
  void each_piece(const std::function<void(std::string_view)>& take) const;
  std::string all() const;
};

struct MultipartPlan {
  std::uint64_t part_size = 0;
  std::uint32_t part_count = 0;
};

// One media item on its way in: made by upload-url or multipart create.
struct UploadedMedia {
  std::string event_id;
  std::string filename;
  std::string media_type;
  std::string content_type;           // of the single PUT
  std::vector<Blob> object;           // the stored object, in order (one piece, or the parts)
  std::optional<std::string> upload_id;  // multipart
  int completions = 0;                // completions that took effect: 0 or 1
  int completion_requests = 0;        // every completion request, repeats included
  bool duplicate = false;
};

struct MultipartUploadRecord {
  std::int64_t media_id = 0;
  std::map<std::uint32_t, std::pair<std::string, Blob>> parts;  // number -> (etag, bytes)
  bool aborted = false;
  bool completed = false;
  int aborts = 0;
};

// Kept by the server (server.state<UploadState>()); every access under `mutex`.
class UploadState {
 public:
  std::mutex mutex;
  std::map<std::int64_t, UploadedMedia> media;
  std::map<std::string, MultipartUploadRecord> uploads;  // by upload id

  // --- knobs for tests ---
  std::uint64_t part_size = std::uint64_t{64} << 20;
  std::optional<MultipartPlan> plan;  // answer this plan instead of one that fits
  bool omit_etag = false;             // part PUTs answer without an ETag
  // While closed, storage PUTs wait inside the route (at most a minute), so
  // tests can see how many run at once.
  void close_gate();
  void open_gate();
  // While held, a completion takes effect and then keeps its answer (at most a
  // minute): a client killed meanwhile never learns that it succeeded.
  void hold_completions(bool held);
  // Lets `n` more part PUTs through and holds every later one inside the
  // route (at most a minute) until release_part_puts(): a test can stop an
  // upload in parts at a known point however fast the client runs.
  void hold_part_puts_after(int n);
  void release_part_puts();
  // The completion routes' wait, counted in held_completions.
  void keep_answer_while_held();

  // --- what tests read ---
  int active_part_puts = 0;
  int max_part_puts = 0;
  int active_object_puts = 0;
  int max_object_puts = 0;
  int held_completions = 0;

  // Multipart uploads neither completed nor aborted: what a client that gave
  // up or died would leave behind, taking storage until it is cleaned up.
  std::vector<std::string> open_uploads();

  // The stored object's bytes joined (for tests with small files).
  std::string object_bytes(std::int64_t media_id);
  // Lower-case hex SHA-256 of the stored object; empty when there is none.
  std::string object_sha256(std::int64_t media_id);
  int total_aborts();

 private:
  friend class Running;
  std::condition_variable gate_cv_;
  bool gate_closed_ = false;
  bool completions_held_ = false;
  std::optional<int> part_puts_left_;  // set while part PUTs are held after a count
};

// Lower-case hex SHA-256 of the bytes.
std::string sha256_hex(std::string_view bytes);

// Signs a storage path for a presigned URL (the query's X-Signature).
std::string storage_signature(const std::string& path);

void install_upload_routes(Server& server);

}  // namespace fennick::standin
