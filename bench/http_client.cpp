// What the shared HTTP client (one transfer thread for every caller) costs
// beside libcurl driven directly on the caller's thread, against the stand-in
// on loopback: small API round trips (GET, and POST with the at-most-once
// guard), a large streamed upload, and the guard's own work per request.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "gbench_rows.hpp"
#include "platform/http/client.hpp"
#include "platform/http/url.hpp"
#include "standin/server.hpp"

namespace {

using fennick::http::Client;
using fennick::http::Request;

constexpr std::uint64_t kUpload = std::uint64_t{64} << 20;

fennick::standin::Server& stand_in() {
  static fennick::standin::Server* server = [] {
    auto* s = new fennick::standin::Server();
    s->route("GET", "/health", [](const fennick::standin::Request&) {
      return fennick::standin::Response::json(200, {{"ok", true}});
    });
    s->route("POST", "/events", [](const fennick::standin::Request&) {
      return fennick::standin::Response::json(201, {{"id", "e1"}});
    });
    s->route("PUT", "/bucket/k", [](const fennick::standin::Request&) { return fennick::standin::Response::empty(200); });
    s->start();
    return s;
  }();
  return *server;
}

const Client& client() {
  static Client c = *Client::create();
  return c;
}

void BM_SmallGet_SharedClient(benchmark::State& state) {
  const std::string url = stand_in().base_url() + "/health";
  for (auto _ : state) {
    auto answer = client().send(Request("GET", url));
    if (!answer || answer->status != 200) state.SkipWithError("request failed");
  }
}
BENCHMARK(BM_SmallGet_SharedClient)->UseRealTime();

size_t discard(char*, size_t size, size_t count, void*) { return size * count; }

// Baseline: one easy handle reused on this thread (it keeps its connection).
void BM_SmallGet_CurlEasyBaseline(benchmark::State& state) {
  const std::string url = stand_in().base_url() + "/health";
  CURL* easy = curl_easy_init();
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, discard);
  for (auto _ : state) {
    if (curl_easy_perform(easy) != CURLE_OK) state.SkipWithError("request failed");
  }
  curl_easy_cleanup(easy);
}
BENCHMARK(BM_SmallGet_CurlEasyBaseline)->UseRealTime();

constexpr const char* kSmallBody = R"({"name":"Wedding","date":"2024-06-01"})";

void BM_SmallPost_SharedClient(benchmark::State& state) {
  const std::string url = stand_in().base_url() + "/events";
  for (auto _ : state) {
    Request r("POST", url);
    r.set_body(kSmallBody, "application/json");
    auto answer = client().send(std::move(r));
    if (!answer || answer->status != 201) state.SkipWithError("request failed");
  }
}
BENCHMARK(BM_SmallPost_SharedClient)->UseRealTime();

// Baseline: the same POST on one easy handle reused on this thread, which
// libcurl would resend after a reused connection died.
void BM_SmallPost_CurlEasyBaseline(benchmark::State& state) {
  const std::string url = stand_in().base_url() + "/events";
  CURL* easy = curl_easy_init();
  curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(easy, CURLOPT_POSTFIELDS, kSmallBody);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, discard);
  for (auto _ : state) {
    if (curl_easy_perform(easy) != CURLE_OK) state.SkipWithError("request failed");
  }
  curl_slist_free_all(headers);
  curl_easy_cleanup(easy);
}
BENCHMARK(BM_SmallPost_CurlEasyBaseline)->UseRealTime();

// What the guard adds to every request: reading the URL's scheme to keep
// redirects on https; its pre-request check is two integer comparisons.
void BM_ResendGuardWork(benchmark::State& state) {
  const std::string url = stand_in().base_url() + "/events";
  for (auto _ : state) benchmark::DoNotOptimize(fennick::http::parse_url(url));
}
BENCHMARK(BM_ResendGuardWork);

std::size_t fill(std::span<char> buffer, std::uint64_t& produced) {
  std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), kUpload - produced));
  std::memset(buffer.data(), 'p', n);
  produced += n;
  return n;
}

void BM_Upload64MiB_SharedClient(benchmark::State& state) {
  const std::string url = stand_in().base_url() + "/bucket/k";
  for (auto _ : state) {
    std::uint64_t produced = 0;
    Request r("PUT", url);
    r.stream_body([&](std::span<char> b) -> std::expected<std::size_t, std::string> { return fill(b, produced); },
                  kUpload);
    auto answer = client().send(std::move(r));
    if (!answer || answer->status != 200) state.SkipWithError("upload failed");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kUpload));
}
BENCHMARK(BM_Upload64MiB_SharedClient)->UseRealTime()->Unit(benchmark::kMillisecond);

size_t read_upload(char* buffer, size_t size, size_t count, void* user) {
  return fill(std::span<char>(buffer, size * count), *static_cast<std::uint64_t*>(user));
}

void BM_Upload64MiB_CurlEasyBaseline(benchmark::State& state) {
  const std::string url = stand_in().base_url() + "/bucket/k";
  CURL* easy = curl_easy_init();
  curl_slist* headers = curl_slist_append(nullptr, "Expect:");
  for (auto _ : state) {
    std::uint64_t produced = 0;
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(easy, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(kUpload));
    curl_easy_setopt(easy, CURLOPT_READFUNCTION, read_upload);
    curl_easy_setopt(easy, CURLOPT_READDATA, &produced);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, discard);
    if (curl_easy_perform(easy) != CURLE_OK) state.SkipWithError("upload failed");
  }
  curl_slist_free_all(headers);
  curl_easy_cleanup(easy);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kUpload));
}
BENCHMARK(BM_Upload64MiB_CurlEasyBaseline)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return fennick::bench::run_paired(
      argc, argv,
      {{"small GET, shared client (libcurl on the caller's thread)", "BM_SmallGet_SharedClient",
        "BM_SmallGet_CurlEasyBaseline"},
       {"small POST, shared client (libcurl on the caller's thread)", "BM_SmallPost_SharedClient",
        "BM_SmallPost_CurlEasyBaseline"},
       {"64 MiB streamed upload, shared client (libcurl on the caller's thread)", "BM_Upload64MiB_SharedClient",
        "BM_Upload64MiB_CurlEasyBaseline", "ms", 1e3}});
}
