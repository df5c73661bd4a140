/*
 * Builds four commands whose handlers run only when destDir is not empty. The two batch handlers
 * work item by item: fill a path, ask the service, then pass the link to a BatchWriter, which
 * commits one file in the background while the next arrives. Both share a Counts with their writer
 * and must settle it before they read the numbers. An error that concerns one item is counted and
 * the batch goes on, while a 429 or an unexpected error ends it with the counts so far in the
 * message.
 */
#include "data/downloads.hpp"

#include <future>

#include <fmt/format.h>

#include "api/api_client.hpp"
#include "api/responses.hpp"
#include "core/strict_json.hpp"
#include "lib/command.hpp"
#include "platform/log/log.hpp"

namespace fennick::data {
namespace {

using lib::Answer;
using lib::AnswerJson;

// The tally of one batch. Only the calling thread changes it, since the background commit just
// returns its result, so it needs no lock. total is set once from the input size and appears only
// in the messages of a batch that stops early.
struct Counts {
  std::uint32_t saved = 0;
  std::uint32_t skipped = 0;
  std::uint32_t failed = 0;
  std::uint32_t total = 0;
};

// A 403 can come as its own Forbidden kind or as a Backend error with that status. Both forms must
// match here, or a refusal of one item would end the whole batch.
bool is_refused(const core::AppError& error) {
  return error.is(core::AppError::Kind::Forbidden) ||
         (error.is(core::AppError::Kind::Backend) && error.status() == 403);
}

bool has_status(const core::AppError& error, std::uint16_t status) {
  return error.is(core::AppError::Kind::Backend) && error.status() == status;
}

// Takes failed transfers as well as finished commits, so a file whose link was fetched adds
// exactly one to saved or failed.
void count(const core::Result<SavedFile>& saved, Counts& counts) {
  if (saved) {
    ++counts.saved;
  } else {
    ++counts.failed;
    // Only logged: error texts never carry a link's query (a credential).
    FNK_WARN(log::kCommands, "download of one file failed: {}", saved.error().to_string());
  }
}

// Fetches the links of a batch one after another and names each file (its
// flush to disk) while the next one arrives. Names are taken in item order,
// so clashing names number in that order too. settle() before the counts
// are read.
class BatchWriter {
 public:
  // Keeps references to client and counts, so both must outlive the writer. The handlers declare
  // counts before the writer: locals are destroyed in reverse order, and the destructor may still
  // add to it.
  BatchWriter(const api::ApiClient& client, std::string dir, TransferBound bound, Counts& counts)
      : client_(client), dir_(std::move(dir)), bound_(bound), counts_(counts) {}
  // Covers the early returns, such as a path that cannot be filled: the pending commit is waited
  // for and its failure still logged.
  ~BatchWriter() { settle(); }

  void fetch(const std::string& url, const std::string& name) {
    // The transfer runs before settle(), so it overlaps the commit of the previous file. Swapping
    // the two lines would make the work strictly serial.
    auto arrived = fetch_link(client_.http(), url, dir_, bound_);
    // The previous commit must end before the next one starts. This keeps names in item order and
    // leaves at most one commit running.
    settle();
    if (!arrived) return count(core::fail(std::move(arrived.error())), counts_);
    // The task owns the file and its name and touches no member. std::launch::async matters: a
    // deferred task would run only inside settle(), and the overlap would be lost.
    pending_ = std::async(std::launch::async, [file = std::move(*arrived), name = safe_download_name(name)]() mutable {
      return file.commit(name);
    });
  }
  void settle() {
    // get() blocks until the commit is done and leaves the future invalid, so a second settle(),
    // the destructor's included, counts nothing twice.
    if (pending_.valid()) count(pending_.get(), counts_);
  }

 private:
  const api::ApiClient& client_;
  std::string dir_;
  TransferBound bound_;
  Counts& counts_;
  std::future<core::Result<SavedFile>> pending_;
};

std::string text_of(const core::AppError& error) { return error.text() ? *error.text() : std::string(); }

Answer download_url_to(const Args& args, api::ApiClient& client, const TransferBound& bound) {
  const auto& dir = std::get<std::string>(args.at("destDir"));
  auto saved = download_to_file(client.http(), std::get<std::string>(args.at("url")), dir,
                                safe_download_name(std::get<std::string>(args.at("filename"))), bound);
  if (!saved) return std::unexpected(saved.error().to_string());
  return saved_file_json(*saved);
}

// The service is asked for permission per item, but the link itself comes from the item. All items
// are read before the first request, so one malformed element rejects the batch with nothing
// downloaded. Repeated items are not merged: each one makes its own request.
Answer download_selected(const Args& args, api::ApiClient& client, const DownloadTimings& timings) {
  const auto& dir = std::get<std::string>(args.at("destDir"));
  auto items = read_download_items(std::get<lib::Json>(args.at("items")));
  if (!items) return std::unexpected(lib::args::invalid_args("items", "download_selected", items.error()));
  Counts counts{.total = static_cast<std::uint32_t>(items->size())};
  BatchWriter writer(client, dir, timings.transfer, counts);
  Pacer pacer(timings.spacing);
  for (const auto& item : *items) {
    // The path template reads mediaId from the arguments, and args is const, so each round sets
    // the id in a copy.
    Args path_args = args;
    path_args.set("mediaId", item.media_id);
    auto path = fill_path("download_selected", "/events/{eventId}/media/{mediaId}/download", path_args);
    if (!path) return std::unexpected(std::move(path.error()));

    if (auto wait = pacer.wait_before(timings.clock->now()); wait > wait.zero()) timings.clock->sleep_for(wait);
    // The clock is read again because the sleep has moved it. Stamping before the request is sent
    // makes its own duration count towards the spacing.
    pacer.started(timings.clock->now());
    auto allowed = send_request(client, ServiceRequest{.method = Method::Post, .path = *path});
    if (allowed) {
      writer.fetch(item.url, item.filename);
      continue;
    }
    // The previous file may still be committing. Without this wait, the messages below could
    // report one file too few.
    writer.settle();
    // These errors concern this item alone, so the loop goes on. A 404 is a failure here, whereas
    // the RAW batch counts it as skipped.
    if (is_refused(allowed.error()) || has_status(allowed.error(), 404)) {
      ++counts.failed;
    } else if (has_status(allowed.error(), 429)) {
      // If 10 items were chosen, 3 saved and 1 refused when the 429 arrives, the text carries
      // saved 3, failed 1 and requested 10. The remaining items are not tried.
      return std::unexpected(download_limit_error(text_of(allowed.error()), counts.saved, counts.failed, counts.total));
    } else {
      return std::unexpected(fmt::format("Couldn't check your download allowance ({}). Saved {} of {} before stopping.",
                                         allowed.error().to_string(), counts.saved, counts.total));
    }
  }
  // The last file has no following fetch to settle it. The answer is built before the writer's
  // destructor runs, so its count would come too late.
  writer.settle();
  return AnswerJson{{"dir", dir}, {"failed", counts.failed}, {"saved", counts.saved}};
}

// Unlike download_selected, it gets each link from the service and does not pace its requests.
// When the loop completes, saved, failed and skipped add up to the number of ids.
Answer download_raw_selected(const Args& args, api::ApiClient& client, const TransferBound& bound) {
  const auto& dir = std::get<std::string>(args.at("destDir"));
  const auto& ids = std::get<std::vector<std::int64_t>>(args.at("mediaIds"));
  Counts counts{.total = static_cast<std::uint32_t>(ids.size())};
  BatchWriter writer(client, dir, bound, counts);
  for (std::int64_t id : ids) {
    Args path_args = args;
    path_args.set("mediaId", id);
    auto path = fill_path("download_raw_selected", "/events/{eventId}/media/{mediaId}/raw-original", path_args);
    if (!path) return std::unexpected(std::move(path.error()));

    auto answer = send_request(client, ServiceRequest{.method = Method::Get, .path = *path});
    // The order of the tests matters: contains and the key lookup are reached only for an object,
    // and get only for a string.
    if (answer && answer->is_object() && answer->contains("download_url") && (*answer)["download_url"].is_string()) {
      // A missing name, or one that is not a string, falls back to original.raw. Several such
      // files in one batch clash and are numbered by the writer.
      const auto name = answer->find("filename");
      writer.fetch((*answer)["download_url"].get<std::string>(),
                   name != answer->end() && name->is_string() ? name->get<std::string>() : "original.raw");
      continue;
    }
    writer.settle();
    if (answer) {
      ++counts.failed;  // an answer without a link
    } else if (is_refused(answer.error())) {
      ++counts.failed;
    } else if (has_status(answer.error(), 404)) {
      ++counts.skipped;  // no RAW original on the service
    } else if (has_status(answer.error(), 429)) {
      return std::unexpected(download_limit_error(text_of(answer.error()), counts.saved, counts.failed, counts.total));
    } else {
      return std::unexpected(fmt::format("Couldn't fetch the RAW link ({}). Saved {} of {} before stopping.",
                                         answer.error().to_string(), counts.saved, counts.total));
    }
  }
  writer.settle();
  return AnswerJson{{"dir", dir}, {"failed", counts.failed}, {"saved", counts.saved}, {"skipped", counts.skipped}};
}

// The certificate is small and read whole; it keeps its fixed name and
// replaces an earlier one in a single rename, so a camera never meets half a
// file. Nothing touches the disk before the whole answer is in.
Answer camera_root_cert_save(const Args& args, api::ApiClient& client) {
  auto answer = client.send_authorized(api::get_request(client.url("/camera-ingest/root-cert")));
  if (!answer) return std::unexpected(answer.error().to_string());
  // A status outside the success range arrives as an answer, not as an error. Without this test,
  // the service's error body would be saved as the certificate.
  if (!answer->is_success()) return std::unexpected(api::backend_error(*answer).to_string());
  auto body = answer->take_body();
  if (!body) return std::unexpected(core::AppError::http(std::move(body.error())).to_string());
  auto saved = write_file_in(std::get<std::string>(args.at("destDir")), std::string(ROOT_CERT_NAME), *body,
                             OnClash::Replace);
  if (!saved) return std::unexpected(saved.error().to_string());
  return saved_file_json(*saved);
}

}  // namespace

// Only computes the wait; the caller sleeps and then reports the start through started(). With a
// spacing of 2100 ms and a last start 800 ms ago it returns 1300 ms.
std::chrono::steady_clock::duration Pacer::wait_before(SteadyTime now) const {
  if (!last_start_) return {};
  auto since = now - *last_start_;
  return since >= spacing_ ? std::chrono::steady_clock::duration{} : spacing_ - since;
}

std::expected<DownloadItem, std::string> read_download_item(const lib::Json& value) {
  core::json::Value strict = lib::args::to_strict(value);
  // Whatever is not an array goes to the record reader, which also words the error for a plain
  // number or text.
  if (strict.kind != core::json::Value::Kind::Array) return core::json::read_object<DownloadItem>(strict);
  if (strict.items.size() != 3) {
    return std::unexpected(fmt::format("invalid length {}, expected struct DownloadItem with 3 elements",
                                       strict.items.size()));
  }
  auto media_id = core::json::read_value<std::int64_t>(strict.items[0]);
  if (!media_id) return std::unexpected(media_id.error());
  auto url = core::json::read_value<std::string>(strict.items[1]);
  if (!url) return std::unexpected(url.error());
  auto filename = core::json::read_value<std::string>(strict.items[2]);
  if (!filename) return std::unexpected(filename.error());
  return DownloadItem{*media_id, std::move(*url), std::move(*filename)};
}

// Stops at the first bad element and drops those already read. An empty array is valid and gives
// an empty list, for which download_selected answers with zero counts.
std::expected<std::vector<DownloadItem>, std::string> read_download_items(const lib::Json& value) {
  if (!value.is_array()) return std::unexpected(fmt::format("invalid type: {}, expected a sequence", lib::args::describe(value)));
  std::vector<DownloadItem> items;
  for (const auto& element : value) {
    auto item = read_download_item(element);
    if (!item) return std::unexpected(std::move(item.error()));
    items.push_back(std::move(*item));
  }
  return items;
}

std::string download_limit_error(std::string_view body, std::uint32_t saved, std::uint32_t failed,
                                 std::uint32_t requested) {
  // The body is the service's and is written again below: what the strict
  // reader refuses (too deep, too many values) is kept as plain text.
  auto parsed = core::json::parse_tree(body);
  nlohmann::json value = parsed ? std::move(*parsed) : nlohmann::json{{"detail", std::string(body)}};
  nlohmann::json* target = nullptr;
  // With {"detail": {"limit": 5}} the counts go next to limit; with {"detail": "Slow down"} they
  // go next to detail. An array or a plain value leaves target null. A key of the same name in the
  // body is overwritten.
  if (value.is_object()) {
    auto detail = value.find("detail");
    target = detail != value.end() && detail->is_object() ? &*detail : &value;
  }
  if (target) {
    (*target)["saved"] = saved;
    (*target)["failed"] = failed;
    (*target)["requested"] = requested;
  }
  std::string text;
  try {
    // dump() throws on text that is not valid UTF-8, which a body kept under detail as plain text
    // may contain. The counts are then left out of the message.
    text = value.dump();
  } catch (const nlohmann::json::exception&) {
    text = std::string(body);  // text that cannot be written back as JSON stays as it came
  }
  return core::AppError::backend(429, std::move(text)).to_string();
}

namespace {

// An empty folder would put the files in the program's working folder,
// which the user never chose; nothing is asked of the service then.
template <class Run>
auto into_chosen_folder(std::string_view command, Run run) {
  // The command name is copied into a string because the returned handler outlives the view it was
  // given.
  return [command = std::string(command), run = std::move(run)](const Args& args, api::ApiClient& client) -> Answer {
    if (std::get<std::string>(args.at("destDir")).empty()) {
      return std::unexpected(lib::args::invalid_args("destDir", command, "no folder given"));
    }
    return run(args, client);
  };
}

}  // namespace

std::vector<lib::Command> download_commands(DownloadTimings given) {
  // The handlers run long after this function returns, so they share ownership of one constant
  // DownloadTimings.
  auto timings = std::make_shared<const DownloadTimings>(std::move(given));
  // The handlers look arguments up by these keys and call std::get with the type that belongs to
  // the kind. A changed key or kind must be changed there too, or std::get throws.
  const Arg event{"eventId", Kind::String};
  const Arg dest{"destDir", Kind::String};
  std::vector<lib::Command> commands;
  commands.push_back(to_command("download_url_to", {{"url", Kind::String}, dest, {"filename", Kind::String}},
                                into_chosen_folder("download_url_to", [timings](const Args& args, api::ApiClient& client) {
                                  return download_url_to(args, client, timings->transfer);
                                })));
  commands.push_back(to_command("download_selected", {event, dest, {"items", Kind::Value}},
                                into_chosen_folder("download_selected", [timings](const Args& args, api::ApiClient& client) {
                                  return download_selected(args, client, *timings);
                                })));
  commands.push_back(to_command("download_raw_selected", {event, dest, {"mediaIds", Kind::I64List}},
                                into_chosen_folder("download_raw_selected", [timings](const Args& args, api::ApiClient& client) {
                                  return download_raw_selected(args, client, timings->transfer);
                                })));
  commands.push_back(to_command("camera_root_cert_save", {dest},
                                into_chosen_folder("camera_root_cert_save", &camera_root_cert_save)));
  return commands;
}

}  // namespace fennick::data
