/*
 * Models uploading media to object storage and attaching it to an event, in one PUT or in parts. A
 * create call makes a media item and returns what the client needs to upload; PUTs to signed
 * storage paths fill that item or its upload record with Blobs; a complete call checks sizes and
 * parts, then complete_media adds a Medium to the event. The steps share UploadState under its
 * mutex. Tests can hold PUTs and completion answers through the gates of that state, and read back
 * the stored bytes, hashes and counters.
 */
#include "standin/upload_routes.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <variant>

#include "standin/events_state.hpp"

namespace fennick::standin {
namespace {

const std::string kEvent = "/events/([^/]+)";

// Incremental SHA-256 in lower-case hex.
class Digest {
 public:
  Digest() : ctx_(EVP_MD_CTX_new(), &EVP_MD_CTX_free) { EVP_DigestInit_ex(ctx_.get(), EVP_sha256(), nullptr); }
  void add(std::string_view bytes) { EVP_DigestUpdate(ctx_.get(), bytes.data(), bytes.size()); }
  // Finalising ends the context, so call this once and add nothing afterwards. Each byte gives two
  // digits, high half first: the value 63 becomes 3f.
  std::string hex() {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(ctx_.get(), out, &length);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text;
    for (unsigned i = 0; i < length; ++i) {
      text += kHex[out[i] >> 4];
      text += kHex[out[i] & 15];
    }
    return text;
  }

 private:
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx_;
};

constexpr std::size_t kPiece = std::size_t{4} << 20;

// Either file or bytes is set, not both, and each_piece relies on that to choose its source.
// Shared bytes let copies of a Blob refer to the same text.
Blob blob_of(const Request& request) {
  Blob blob{nullptr, request.body_file, request.body_size, request.body_sha256};
  if (!blob.file) blob.bytes = std::make_shared<const std::string>(request.body);
  return blob;
}

// The first 32 of the 64 hex digits, inside the double quotes that an ETag carries; check_parts
// compares the value with the quotes included.
std::string etag_of(const Blob& blob) { return "\"" + blob.sha256.substr(0, 32) + "\""; }

std::uint64_t object_size(const std::vector<Blob>& object) {
  std::uint64_t total = 0;
  for (const auto& piece : object) total += piece.size;
  return total;
}

std::string presigned(Server& server, const std::string& path) {
  return server.base_url() + path + "?X-Expires=3600&X-Signature=" + storage_signature(path);
}

// Object storage refuses a bad signature and a second credential.
std::optional<Response> refuse_unsigned(const Request& request) {
  // The signature is computed again from the requested path, so one issued for part 1 does not
  // open part 2. A missing parameter is an empty optional and compares unequal.
  if (query_value(request, "X-Signature") != storage_signature(request.path)) {
    return Response::text(403, "SignatureDoesNotMatch");
  }
  if (request.header("Authorization")) return Response::text(400, "InvalidArgument: only one auth mechanism allowed");
  return std::nullopt;
}

}  // namespace

// Counts one storage PUT as running while the route holds it.
class Running {
 public:
  // Marks the PUT as running and then blocks it while a gate is shut. It takes state.mutex itself,
  // so construct it before the route locks that mutex.
  Running(UploadState& state, int UploadState::*active, int UploadState::*peak, bool part = false)
      : state_(state), active_(active) {
    std::unique_lock lock(state_.mutex);
    // Counted before the wait, so held PUTs are part of the active number and the peak.
    state_.*peak = std::max(state_.*peak, ++(state_.*active_));
    // The wait ends after one minute even if the gate stays shut, and the PUT then goes on, so a
    // forgotten gate cannot hold a request for ever.
    state_.gate_cv_.wait_for(lock, std::chrono::minutes(1), [&] {
      if (state_.gate_closed_) return false;
      if (!part || !state_.part_puts_left_) return true;
      // With a budget of 2, two part PUTs each take one and pass, and the third waits until the
      // budget is lifted or changed. Without a budget, or for whole objects, nothing is counted
      // down.
      if (*state_.part_puts_left_ == 0) return false;
      --*state_.part_puts_left_;
      return true;
    });
  }
  ~Running() {
    std::lock_guard lock(state_.mutex);
    --(state_.*active_);
  }

 private:
  UploadState& state_;
  int UploadState::*active_;
};

namespace {

// The completion's answer, kept back while tests hold completions; the
// completion itself has taken effect by then.
Handler answer_when_released(Server& server, Handler complete) {
  return [&server, complete = std::move(complete)](const Request& request) {
    Response answer = complete(request);
    // The handler inside complete has dropped its lock on UploadState before this wait starts, so
    // other requests can use the state while the answer is held.
    server.state<UploadState>().keep_answer_while_held();
    return answer;
  };
}

std::optional<std::string> required_query(const Request& request, const std::string& key) {
  auto value = query_value(request, key);
  if (!value || value->empty()) return std::nullopt;
  return value;
}

// A new media item of the event, for upload-url and multipart create.
std::int64_t new_media(Server& server, Event& event, const Request& request) {
  std::int64_t id = server.state<EventsState>().next_id();
  auto& uploads = server.state<UploadState>();
  std::lock_guard lock(uploads.mutex);
  uploads.media[id] = UploadedMedia{.event_id = event.info["event_id"].get<std::string>(),
                                    .filename = *query_value(request, "original_filename"),
                                    .media_type = *query_value(request, "media_type")};
  return id;
}

// Takes effect once per media item; a repeat (an answer lost on the way, a
// client restarted after the service completed) gets the same answer again.
Response complete_media(Server& server, Event& event, std::int64_t id, UploadedMedia& m) {
  // Runs with the uploads mutex held, since m refers into the media map. completion_requests
  // counts every call, while completions stays at 1 after the first.
  ++m.completion_requests;
  if (m.completions == 0) {
    ++m.completions;
    for (const auto& other : event.media) {
      // Compared before the new medium is added, so an item does not match itself. A second a.jpg
      // of 100 bytes beside one of 100 bytes is flagged as duplicate but still joins the event.
      if (other.filename == m.filename && other.size_bytes == object_size(m.object)) m.duplicate = true;
    }
    Medium medium{id, m.filename, m.media_type, object_size(m.object), false, standin_now()};
    // Scored at once: the service scores a photo shortly after it lands.
    if (m.media_type == "photo" && m.object.size() == 1) medium.quality = quality_of(m.object.front().all());
    event.media.push_back(std::move(medium));
  }
  (void)server;
  return Response::json(200, {{"media_id", id}, {"is_duplicate", m.duplicate}});
}

bool has_keys(const Request& request, std::initializer_list<const char*> keys) {
  return std::all_of(keys.begin(), keys.end(), [&](const char* key) { return required_query(request, key).has_value(); });
}

void install_single(Server& server) {
  server.route("POST", kEvent + "/media/upload-url", with_event(server, [&server](Event& e, const Request& request) {
                 if (!has_keys(request, {"media_type", "extension", "original_filename"})) {
                   return unprocessable("media_type, extension and original_filename are required");
                 }
                 std::int64_t id = new_media(server, e, request);
                 return Response::json(200, {{"media_id", id},
                                             {"upload_url", presigned(server, "/storage/media/" + std::to_string(id))}});
               }));
  server.route("PUT", "/storage/media/([0-9]+)", [&server](const Request& request) {
    if (auto refused = refuse_unsigned(request)) return *refused;
    auto& state = server.state<UploadState>();
    // Waits at the gate before the lock is taken. Being declared first, it is destroyed after
    // lock, and its destructor needs the mutex that lock has then released.
    Running running(state, &UploadState::active_object_puts, &UploadState::max_object_puts);
    std::lock_guard lock(state.mutex);
    auto it = state.media.find(std::stoll(request.params.at(0)));
    if (it == state.media.end()) return Response::text(404, "NoSuchKey");
    Blob blob = blob_of(request);
    it->second.object = {blob};
    it->second.content_type = request.header("Content-Type").value_or("");
    Response ok = Response::empty(200);
    ok.headers.emplace_back("ETag", etag_of(blob));
    return ok;
  });
  server.route("POST", kEvent + "/media/([0-9]+)/complete", answer_when_released(server, with_event(server, [&server](Event& e, const Request& request) {
                 auto id = id_param(request, 1);
                 auto size = required_query(request, "file_size");
                 // The route's first capture is the event and index 1 the media id. total_count
                 // must be the text 1, as this path stores a single object.
                 if (!id || !size || query_value(request, "total_count") != "1") {
                   return unprocessable("file_size and total_count are required");
                 }
                 auto& state = server.state<UploadState>();
                 std::lock_guard lock(state.mutex);
                 auto it = state.media.find(*id);
                 if (it == state.media.end() || it->second.event_id != e.info["event_id"]) return not_found("media");
                 if (it->second.object.empty()) return Response::json(409, {{"detail", "no object was uploaded"}});
                 if (std::to_string(object_size(it->second.object)) != *size) {
                   return unprocessable("file_size does not match the stored object");
                 }
                 return complete_media(server, e, *id, it->second);
               })));
}

// The plan for a file: the test's override, or parts of part_size that cover it.
MultipartPlan plan_for(const UploadState& state, std::uint64_t size) {
  if (state.plan) return *state.plan;
  // Rounds up: with a part size of 5 and a file size of 11, (11 + 4) / 5 gives 3 parts. An empty
  // file still gets one part.
  std::uint64_t count = size == 0 ? 1 : (size + state.part_size - 1) / state.part_size;
  return {state.part_size, static_cast<std::uint32_t>(count)};
}

// The open multipart upload of the request's media item, or the answer that refuses it.
std::variant<MultipartUploadRecord*, Response> open_upload(UploadState& state, std::int64_t media_id,
                                                           const std::string& upload_id) {
  // A completed upload is still found, which lets a repeated complete get its answer again. The
  // pointer refers into state.uploads, so the caller keeps the mutex while using it.
  auto it = state.uploads.find(upload_id);
  if (it == state.uploads.end() || it->second.media_id != media_id || it->second.aborted) {
    return Response::json(404, {{"detail", "NoSuchUpload"}});
  }
  return &it->second;
}

// The body's parts must name uploaded parts, ascending, with their ETags, and
// add up to file_size.
std::optional<std::string> check_parts(const MultipartUploadRecord& upload, const json& body,
                                       std::vector<Blob>& object) {
  if (!body.contains("parts") || !body["parts"].is_array() || !body.contains("file_size")) return "parts and file_size are required";
  // Starting at 0 refuses part 0, and the ascending rule refuses repeats and falling numbers: 1, 3
  // passes if both were uploaded, while 3, 1 and 2, 2 give InvalidPart. Gaps are allowed.
  std::uint32_t last = 0;
  for (const auto& part : body["parts"]) {
    if (!part.is_object() || !part.contains("part_number") || !part["part_number"].is_number_unsigned() ||
        !part.contains("etag")) {
      return "each part needs part_number and etag";
    }
    auto n = part["part_number"].get<std::uint32_t>();
    auto it = upload.parts.find(n);
    if (n <= last || it == upload.parts.end() || it->second.first != part["etag"]) return "InvalidPart";
    last = n;
    object.push_back(it->second.second);
  }
  if (body["file_size"] != object_size(object)) return "file_size does not match the parts";
  return std::nullopt;
}

void install_multipart(Server& server) {
  server.route("POST", kEvent + "/media/multipart/create", with_event(server, [&server](Event& e, const Request& request) {
                 if (!has_keys(request, {"media_type", "extension", "original_filename", "file_size"})) {
                   return unprocessable("media_type, extension, original_filename and file_size are required");
                 }
                 std::uint64_t size = std::stoull(*query_value(request, "file_size"));
                 // new_media locks the uploads mutex itself, so it must finish before this handler
                 // takes it.
                 std::int64_t id = new_media(server, e, request);
                 auto& state = server.state<UploadState>();
                 std::lock_guard lock(state.mutex);
                 MultipartPlan plan = plan_for(state, size);
                 std::string upload_id = "mpu-" + std::to_string(id) + "-" + sha256_hex(std::to_string(id)).substr(0, 8);
                 state.uploads[upload_id] = MultipartUploadRecord{.media_id = id};
                 state.media[id].upload_id = upload_id;
                 return Response::json(200, {{"media_id", id}, {"upload_id", upload_id},
                                             {"part_size", plan.part_size}, {"part_count", plan.part_count}});
               }));
  server.route("POST", kEvent + "/media/multipart/([0-9]+)/part-url", with_event(server, [&server](Event&, const Request& request) {
                 json body = request.json();
                 if (!body.is_object() || !body.contains("upload_id") || !body.contains("part_number") ||
                     !body["part_number"].is_number_unsigned() || body.size() != 2) {
                   return unprocessable("exactly part_number and upload_id are required");
                 }
                 auto& state = server.state<UploadState>();
                 std::lock_guard lock(state.mutex);
                 std::string upload_id = body["upload_id"];
                 auto upload = open_upload(state, *id_param(request, 1), upload_id);
                 if (auto* refused = std::get_if<Response>(&upload)) return *refused;
                 std::string path = "/storage/parts/" + upload_id + "/" + std::to_string(body["part_number"].get<std::uint32_t>());
                 return Response::json(200, {{"url", presigned(server, path)}});
               }));
  server.route("PUT", "/storage/parts/([^/]+)/([0-9]+)", [&server](const Request& request) {
    if (auto refused = refuse_unsigned(request)) return *refused;
    auto& state = server.state<UploadState>();
    Running running(state, &UploadState::active_part_puts, &UploadState::max_part_puts, true);
    std::lock_guard lock(state.mutex);
    auto it = state.uploads.find(request.params.at(0));
    if (it == state.uploads.end() || it->second.aborted) return Response::text(404, "NoSuchUpload");
    Blob blob = blob_of(request);
    std::string etag = etag_of(blob);
    // Keyed by part number, so sending a part again replaces its bytes and ETag, and a completion
    // must then name the new ETag.
    it->second.parts[static_cast<std::uint32_t>(std::stoul(request.params.at(1)))] = {etag, blob};
    Response ok = Response::empty(200);
    // omit_etag hides the header from the client only; the record keeps the ETag for check_parts.
    if (!state.omit_etag) ok.headers.emplace_back("ETag", etag);
    return ok;
  });
  server.route("POST", kEvent + "/media/multipart/([0-9]+)/complete", answer_when_released(server, with_event(server, [&server](Event& e, const Request& request) {
                 json body = request.json();
                 if (!body.is_object() || !body.contains("upload_id")) return unprocessable("upload_id is required");
                 auto& state = server.state<UploadState>();
                 std::lock_guard lock(state.mutex);
                 std::int64_t id = *id_param(request, 1);
                 auto upload = open_upload(state, id, body["upload_id"]);
                 if (auto* refused = std::get_if<Response>(&upload)) return *refused;
                 MultipartUploadRecord& record = *std::get<MultipartUploadRecord*>(upload);
                 UploadedMedia& m = state.media[id];
                 // A repeated completion skips the part check and keeps the object, so even a body
                 // without parts gets the earlier answer.
                 if (!record.completed) {
                   // Filled apart from m, so that a failed check leaves the item and the upload as
                   // they were and the client can try again.
                   std::vector<Blob> object;
                   if (auto wrong = check_parts(record, body, object)) return Response::json(400, {{"detail", *wrong}});
                   m.object = std::move(object);
                   record.completed = true;
                 }
                 return complete_media(server, e, id, m);
               })));
  server.route("POST", kEvent + "/media/multipart/([0-9]+)/abort", with_event(server, [&server](Event&, const Request& request) {
                 json body = request.json();
                 if (!body.is_object() || !body.contains("upload_id")) return unprocessable("upload_id is required");
                 auto& state = server.state<UploadState>();
                 std::lock_guard lock(state.mutex);
                 auto it = state.uploads.find(body["upload_id"].get<std::string>());
                 if (it == state.uploads.end() || it->second.media_id != *id_param(request, 1)) return not_found("upload");
                 // Every abort is counted, including repeats and those after completion. Only an
                 // uncompleted upload is marked aborted and loses its parts, and later part or
                 // complete calls then get 404.
                 ++it->second.aborts;
                 if (!it->second.completed) {
                   it->second.aborted = true;
                   it->second.parts.clear();
                 }
                 return Response::json(200, json::object());
               }));
}

}  // namespace

std::string sha256_hex(std::string_view bytes) {
  Digest d;
  d.add(bytes);
  return d.hex();
}

std::string storage_signature(const std::string& path) { return sha256_hex("standin-storage:" + path).substr(0, 40); }

std::string UploadState::object_bytes(std::int64_t media_id) {
  std::lock_guard lock(mutex);
  std::string out;
  auto it = media.find(media_id);
  if (it == media.end()) return out;
  for (const auto& piece : it->second.object) out += piece.all();
  return out;
}

std::string UploadState::object_sha256(std::int64_t media_id) {
  std::lock_guard lock(mutex);
  auto it = media.find(media_id);
  // Unknown items and items without an object give an empty string, while an uploaded empty file
  // gives the hash of no bytes.
  if (it == media.end() || it->second.object.empty()) return {};
  Digest d;
  // The parts feed one digest in order, so the hash is that of the whole object, however it was
  // split.
  for (const auto& blob : it->second.object) blob.each_piece([&](std::string_view piece) { d.add(piece); });
  return d.hex();
}

void Blob::each_piece(const std::function<void(std::string_view)>& take) const {
  if (bytes) {
    take(*bytes);
    return;
  }
  // A 10 MiB file is read at 0, 4 and 8 MiB. The view passed to take may end with the call, so
  // take must copy what it keeps.
  for (std::uint64_t at = 0; file && at < size; at += kPiece) take(file->read(at, kPiece));
}

std::string Blob::all() const {
  std::string out;
  each_piece([&](std::string_view piece) { out += piece; });
  return out;
}

void UploadState::close_gate() {
  std::lock_guard lock(mutex);
  gate_closed_ = true;
}

void UploadState::open_gate() {
  {
    std::lock_guard lock(mutex);
    gate_closed_ = false;
  }
  // notify_all is needed because held PUTs and held completions wait on this one condition
  // variable, and each must check its own condition again.
  gate_cv_.notify_all();
}

void UploadState::hold_completions(bool held) {
  {
    std::lock_guard lock(mutex);
    completions_held_ = held;
  }
  gate_cv_.notify_all();
}

void UploadState::hold_part_puts_after(int n) {
  std::lock_guard lock(mutex);
  part_puts_left_ = n;
}

void UploadState::release_part_puts() {
  {
    std::lock_guard lock(mutex);
    part_puts_left_.reset();
  }
  gate_cv_.notify_all();
}

void UploadState::keep_answer_while_held() {
  std::unique_lock lock(mutex);
  ++held_completions;
  // Returns at once when completions are not held, and after one minute the answer goes out
  // anyway. held_completions shows how many answers are waiting here.
  gate_cv_.wait_for(lock, std::chrono::minutes(1), [&] { return !completions_held_; });
  --held_completions;
}

std::vector<std::string> UploadState::open_uploads() {
  std::lock_guard lock(mutex);
  std::vector<std::string> open;
  for (const auto& [id, upload] : uploads) {
    if (!upload.completed && !upload.aborted) open.push_back(id);
  }
  return open;
}

int UploadState::total_aborts() {
  std::lock_guard lock(mutex);
  int total = 0;
  for (const auto& [id, upload] : uploads) total += upload.aborts;
  return total;
}

void install_upload_routes(Server& server) {
  install_single(server);
  install_multipart(server);
}

}  // namespace fennick::standin
