// fennick-upload-driver: the upload engine alone, against a given service and
// catalog file, until no job is left to upload. Tests kill it at any instant
// and start it again to see that every file still arrives exactly once.
//
//   fennick-upload-driver --api-base URL --catalog FILE --access TOKEN
//                         [--concurrency N] [--multipart-threshold BYTES]
//                         [--min-part-size BYTES]
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <thread>

#include "api/api_client.hpp"
#include "catalog/catalog.hpp"
#include "platform/credentials/store.hpp"
#include "upload/engine.hpp"
#include "upload/dispatcher.hpp"
#include "upload/upload_manager.hpp"

namespace {

using namespace fennick;

class QuietEmitter : public core::Emitter {
 public:
  void emit(std::string_view, const nlohmann::ordered_json&) override {}
};

// True while a job may still change: pending, paused jobs aside, or uploading.
bool work_left(catalog::Catalog& catalog) {
  auto jobs = catalog.list_jobs();
  if (!jobs) return true;
  for (const auto& job : *jobs) {
    if (job.state == catalog::kPending || job.state == catalog::kUploading) return true;
  }
  return false;
}

int fail(const std::string& why) {
  std::fprintf(stderr, "fennick-upload-driver: %s\n", why.c_str());
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::map<std::string, std::string> args;
  for (int i = 1; i + 1 < argc; i += 2) args[argv[i]] = argv[i + 1];
  if (!args.count("--api-base") || !args.count("--catalog") || !args.count("--access")) {
    return fail("usage: --api-base URL --catalog FILE --access TOKEN [--concurrency N] [--multipart-threshold BYTES]");
  }
  api::ApiOptions options;
  options.base_url = args["--api-base"];
  options.credentials = std::make_shared<credentials::MemoryStore>();
  auto client = api::ApiClient::create(std::move(options));
  if (!client) return fail(client.error().to_string());
  (*client)->store_session_tokens(args["--access"], std::nullopt);

  auto catalog = catalog::open_catalog(args["--catalog"]);
  if (!catalog) return fail(catalog.error().to_string());
  if (auto recovered = (*catalog)->recover_interrupted_jobs(); !recovered) return fail(recovered.error().to_string());

  upload::UploadOptions upload_options;
  if (args.count("--concurrency")) upload_options.concurrency = std::stoul(args["--concurrency"]);
  if (args.count("--multipart-threshold")) upload_options.multipart_threshold = std::stoull(args["--multipart-threshold"]);
  if (args.count("--min-part-size")) upload_options.plan_limits.min_part_size = std::stoull(args["--min-part-size"]);
  upload_options.idle_sleep = std::chrono::milliseconds(50);
  auto manager = std::make_shared<upload::UploadManager>(upload_options);
  manager->session_on();
  upload::start_upload_workers(upload::Engine{*catalog, *client, manager, std::make_shared<QuietEmitter>()});

  while (work_left(**catalog)) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  manager->stop();
  while (manager->in_flight() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return 0;
}
