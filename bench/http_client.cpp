// What the shared HTTP client (one transfer thread for every caller) costs
// beside libcurl driven directly on the caller's thread, against the stand-in
// on loopback: small API round trips (GET, and POST with the at-most-once
// guard) and a large streamed upload. Ours and the reference alternate,
// round by round; each row gives the medians.
#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "bench_row.hpp"

#include "platform/http/client.hpp"
#include "platform/http/url.hpp"
#include "standin/server.hpp"

namespace {

using fennick::http::Client;
using fennick::http::Request;

// 64 << 20 is 67,108,864 bytes. Both uploads declare this length and `fill` stops at it, so the
// announced and the produced sizes agree.
constexpr std::uint64_t kUpload = std::uint64_t{64} << 20;

// Starts the server on the first call, after its routes are registered. It is never deleted, so it
// keeps answering until the process ends.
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

// Built on first use and then shared by every call, so the warm-up call in `compare` bears the
// set-up cost.
const Client& client() {
  static Client c = *Client::create();
  return c;
}

// An odd count gives `median` a true middle value.
constexpr int kRounds = 7;
constexpr int kSmallPerRound = 400;
constexpr int kUploadsPerRound = 2;
constexpr const char* kSmallBody = R"({"name":"Wedding","date":"2024-06-01"})";

// libcurl aborts a transfer when the write callback returns less than it was given, so this
// reports the whole block as consumed.
size_t discard(char*, size_t size, size_t count, void*) { return size * count; }

// Writes up to one buffer of the body and advances `produced`. With a 65,536-byte buffer, 1,024
// calls return full blocks; the next has nothing left and returns 0, which means end of body.
std::size_t fill(std::span<char> buffer, std::uint64_t& produced) {
  std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), kUpload - produced));
  std::memset(buffer.data(), 'p', n);
  produced += n;
  return n;
}

size_t read_upload(char* buffer, size_t size, size_t count, void* user) {
  return fill(std::span<char>(buffer, size * count), *static_cast<std::uint64_t*>(user));
}

// One easy handle kept on the caller's thread: it keeps its connection, as
// the shared client keeps its own.
struct Easy {
  // Without a write callback libcurl would print response bodies to stdout, among the result rows.
  Easy() : handle(curl_easy_init()) { curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, discard); }
  ~Easy() {
    // The handle goes first because it may still refer to the header list, which libcurl does not
    // copy.
    curl_easy_cleanup(handle);
    curl_slist_free_all(headers);
  }
  bool perform() { return curl_easy_perform(handle) == CURLE_OK; }
  CURL* handle;
  curl_slist* headers = nullptr;
};

bool ours_get(const std::string& url) {
  auto answer = client().send(Request("GET", url));
  return answer && answer->status == 200;
}

bool ours_post(const std::string& url) {
  Request r("POST", url);
  r.set_body(kSmallBody, "application/json");
  auto answer = client().send(std::move(r));
  return answer && answer->status == 201;
}

bool ours_upload(const std::string& url) {
  // The callback holds its own share of the counter, which therefore lives as long as the callback
  // does. Each upload starts from a new zero.
  auto produced = std::make_shared<std::uint64_t>(0);
  Request r("PUT", url);
  r.stream_body(
      [produced](std::span<char> b) -> std::expected<std::size_t, std::string> { return fill(b, *produced); },
      kUpload);
  auto answer = client().send(std::move(r));
  return answer && answer->status == 200;
}

bool curl_upload(Easy& easy, const std::string& url) {
  std::uint64_t produced = 0;
  curl_easy_setopt(easy.handle, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy.handle, CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(easy.handle, CURLOPT_HTTPHEADER, easy.headers);
  curl_easy_setopt(easy.handle, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(kUpload));
  curl_easy_setopt(easy.handle, CURLOPT_READFUNCTION, read_upload);
  // Points at a local of this call, so it must be set again before every perform on the reused
  // handle.
  curl_easy_setopt(easy.handle, CURLOPT_READDATA, &produced);
  return easy.perform();
}

// Seconds per call of `work`, `count` calls.
double per_call(int count, const std::function<bool()>& work) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < count; ++i) {
    if (!work()) {
      std::fprintf(stderr, "a request failed\n");
      std::exit(1);
    }
  }
  // The mean over the batch. A failed call ends the process above, so it never enters a figure.
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / count;
}

// Takes a copy to sort, leaving the caller's order alone. Seven values give index 3; the list must
// not be empty.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Alternates ours and the reference for kRounds rounds (one warm-up call of
// each first) and prints the row of the medians, scaled to `unit`.
void compare(const char* metric, int count, const std::function<bool()>& ours, const std::function<bool()>& theirs,
             double scale, const char* unit) {
  // The results are dropped: these calls pay for first connections before timing starts.
  per_call(1, ours);
  per_call(1, theirs);
  std::vector<double> mine, reference;
  for (int round = 0; round < kRounds; ++round) {
    mine.push_back(per_call(count, ours));
    reference.push_back(per_call(count, theirs));
  }
  // Times are in seconds until here: 0.00012 with a scale of 1e6 prints as 120 us.
  fennick::bench::print_row(metric, median(mine) * scale, median(reference) * scale, unit);
}

}  // namespace

int main() {
  const std::string base = stand_in().base_url();
  Easy get;
  // libcurl copies the URL string, so the temporary may die after this call.
  curl_easy_setopt(get.handle, CURLOPT_URL, (base + "/health").c_str());
  compare("small API GET (vs libcurl on the caller's thread)", kSmallPerRound, [&] { return ours_get(base + "/health"); },
          [&] { return get.perform(); }, 1e6, "us");

  Easy post;
  post.headers = curl_slist_append(nullptr, "Content-Type: application/json");
  curl_easy_setopt(post.handle, CURLOPT_URL, (base + "/events").c_str());
  curl_easy_setopt(post.handle, CURLOPT_HTTPHEADER, post.headers);
  // This option also makes the request a POST. libcurl keeps only the pointer, which is fine for a
  // string literal.
  curl_easy_setopt(post.handle, CURLOPT_POSTFIELDS, kSmallBody);
  compare("small API POST (vs libcurl on the caller's thread)", kSmallPerRound,
          [&] { return ours_post(base + "/events"); }, [&] { return post.perform(); }, 1e6, "us");

  Easy put;
  // A header name with no value removes that header, so libcurl does not send "Expect:
  // 100-continue" and wait for a reply before the body.
  put.headers = curl_slist_append(nullptr, "Expect:");
  compare("64 MiB streamed upload (vs libcurl on the caller's thread)", kUploadsPerRound,
          [&] { return ours_upload(base + "/bucket/k"); }, [&] { return curl_upload(put, base + "/bucket/k"); }, 1e3,
          "ms");
  return 0;
}
