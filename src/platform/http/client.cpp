#include "platform/http/client.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <charconv>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/http/body_pump.hpp"
#include "platform/http/url.hpp"
#include "platform/runtime/clock.hpp"

namespace fennick::http {
namespace detail {

struct Transfer {
  explicit Transfer(Request r) : request(std::move(r)) {}

  Request request;
  CURL* easy = nullptr;
  curl_slist* header_list = nullptr;
  char error_buffer[CURL_ERROR_SIZE] = {};

  std::uint64_t body_offset = 0;
  std::uint64_t body_bytes_read = 0;  // over every attempt
  std::string reader_failure;

  // The resend guard: how often libcurl set out to send the request, and how
  // many answers (status lines) had arrived by the last time.
  int attempts = 0;
  int answers = 0;
  int answers_at_last_attempt = 0;
  std::string guard_failure;

  std::uint16_t status = 0;
  std::vector<std::pair<std::string, std::string>> headers;
  bool headers_final = false;  // the final answer's header block has ended
  std::string body;
  std::string sink_failure;
  bool over_cap = false;

  // File reads and writes of a streamed body, each on a thread of its own.
  std::shared_ptr<ReadPump> read_pump;
  std::shared_ptr<WritePump> write_pump;

  std::atomic<bool> cancel_requested{false};
  // Left libcurl; its sink may still drain what arrived.
  std::atomic<bool> finishing{false};
  // Written and read only by whoever drives libcurl at the time.
  bool left_libcurl = false;
  // The caller of send() drives libcurl itself until this transfer is out.
  bool served_by_caller = false;
  std::mutex mutex;
  std::condition_variable done_cv;
  bool done = false;
  std::optional<std::expected<Response, Error>> result;

  ~Transfer() {
    // A pump's thread ends once told; it never outlives its work for long.
    if (read_pump) read_pump->stop();
    if (write_pump) write_pump->stop();
    if (easy) curl_easy_cleanup(easy);
    if (header_list) curl_slist_free_all(header_list);
  }
};

namespace {

constexpr auto kWaitSlice = std::chrono::milliseconds(20);

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

bool is_followed_redirect(std::uint16_t status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Plain http that starts on this machine stays on it: a loopback service
// (the stand-in, a local update manifest) may send the request on to https or
// to another loopback host, never in the clear to the network. The check runs
// before libcurl follows, so nothing is sent, nor any connection opened, to a
// refused place. From https libcurl itself refuses plain http.
std::optional<std::string> refused_redirect(const Transfer& t, std::string_view location) {
  auto from = parse_url(t.request.url);
  if (!from || from->scheme != "http" || !is_loopback_host(from->host)) return std::nullopt;
  char* now = nullptr;
  curl_easy_getinfo(t.easy, CURLINFO_EFFECTIVE_URL, &now);
  auto to = parse_location(now ? now : t.request.url, location);
  if (!to) return "a redirect to an invalid location is not followed";
  if (to->scheme == "https" || is_loopback_host(to->host)) return std::nullopt;
  return "a plain-http redirect from this machine to " + to->origin() + " is not followed";
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t total = size * count;
  std::string_view line = trim(std::string_view(data, total));
  if (line.starts_with("HTTP/")) {
    std::size_t space = line.find(' ');
    unsigned value = 0;
    if (space != std::string_view::npos) {
      auto digits = line.substr(space + 1, 3);
      std::from_chars(digits.data(), digits.data() + digits.size(), value);
    }
    t->status = static_cast<std::uint16_t>(value);
    ++t->answers;
    t->headers.clear();
    t->headers_final = false;
    return total;
  }
  if (line.empty()) {
    auto location = std::find_if(t->headers.begin(), t->headers.end(),
                                 [](const auto& h) { return iequals(h.first, "location"); });
    const bool redirect = is_followed_redirect(t->status) && location != t->headers.end();
    t->headers_final = t->status >= 200 && !redirect;
    if (redirect) {
      if (auto refused = refused_redirect(*t, location->second)) {
        t->guard_failure = std::move(*refused);
        return 0;  // ends the transfer before libcurl follows
      }
    }
    if (t->headers_final && t->request.on_headers) t->request.on_headers(t->status, t->headers);
    return total;
  }
  std::size_t colon = line.find(':');
  if (colon != std::string_view::npos) {
    t->headers.emplace_back(std::string(line.substr(0, colon)),
                            std::string(trim(line.substr(colon + 1))));
  }
  return total;
}

size_t on_write(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t total = size * count;
  if (t->write_pump) {
    switch (t->write_pump->put(std::string_view(data, total))) {
      case WritePump::Put::Taken: return total;
      case WritePump::Put::Full: return CURL_WRITEFUNC_PAUSE;
      case WritePump::Put::Failed: t->sink_failure = t->write_pump->failure().value_or("the sink failed"); return 0;
    }
  }
  if (t->body.size() + total > t->request.max_body_bytes) {
    t->over_cap = true;
    return 0;
  }
  t->body.append(data, total);
  return total;
}

size_t on_read(char* buffer, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t room = size * count;
  size_t given = 0;
  if (t->request.body) {
    const std::string& bytes = *t->request.body;
    given = static_cast<size_t>(std::min<std::uint64_t>(room, bytes.size() - t->body_offset));
    std::memcpy(buffer, bytes.data() + t->body_offset, given);
    t->body_offset += given;
  } else if (t->read_pump) {
    auto got = t->read_pump->take(buffer, room);
    if (got.failure) {
      t->reader_failure = std::move(*got.failure);
      return CURL_READFUNC_ABORT;
    }
    if (got.pause) return CURL_READFUNC_PAUSE;
    given = got.bytes;
  }
  t->body_bytes_read += given;
  if (t->request.sent_bytes) t->request.sent_bytes->fetch_add(given);
  return given;
}

bool has_body(const Request& r) { return r.body.has_value() || static_cast<bool>(r.body_reader); }

// Methods libcurl may send again after a connection died with nothing of
// their body sent. A DELETE is left out although idempotent by the letter:
// sent again after the service did it, its answer is a 404 that reads as a
// failure of what in fact succeeded.
bool may_resend(std::string_view method) {
  return method == "GET" || method == "HEAD" || method == "OPTIONS" || method == "PUT";
}

// Why libcurl must not go on with this attempt, or nothing.
//
// libcurl sends a request again on a fresh connection when a reused one
// ended before any answer byte (it cannot tell an idle connection the peer
// had closed from a request the peer did and then dropped). That is harmless
// only for an idempotent request whose body never left; anything else may
// already have been done and must reach the service at most once.
//
// A further attempt after an answer arrived is a redirect: a request body
// goes along only within its origin (libcurl refuses https to http itself).
std::optional<std::string> refused_attempt(Transfer& t) {
  const bool first = t.attempts++ == 0;
  const bool redirected = t.answers > t.answers_at_last_attempt;
  t.answers_at_last_attempt = t.answers;
  if (first) return std::nullopt;
  if (redirected) {
    if (!has_body(t.request)) return std::nullopt;
    char* now = nullptr;
    curl_easy_getinfo(t.easy, CURLINFO_EFFECTIVE_URL, &now);
    auto from = parse_url(t.request.url);
    auto to = parse_url(now ? now : "");
    if (from && to && from->origin() == to->origin()) return std::nullopt;
    return "a redirect to another origin would carry the request body; not followed";
  }
  if (may_resend(t.request.method) && t.body_bytes_read == 0) return std::nullopt;
  return "the connection ended after the request went out; it is not sent again";
}

int on_prereq(void* user, char*, char*, int, int) {
  auto* t = static_cast<Transfer*>(user);
  auto refused = refused_attempt(*t);
  if (!refused) return CURL_PREREQFUNC_OK;
  t->guard_failure = std::move(*refused);
  return CURL_PREREQFUNC_ABORT;
}

int on_seek(void* user, curl_off_t offset, int origin) {
  auto* t = static_cast<Transfer*>(user);
  if (origin != SEEK_SET || offset < 0) return CURL_SEEKFUNC_CANTSEEK;
  if (t->request.body) {
    if (static_cast<std::uint64_t>(offset) > t->request.body->size()) return CURL_SEEKFUNC_FAIL;
    t->body_offset = static_cast<std::uint64_t>(offset);
    return CURL_SEEKFUNC_OK;
  }
  if (offset == 0 && t->read_pump && t->read_pump->rewind()) return CURL_SEEKFUNC_OK;
  return CURL_SEEKFUNC_CANTSEEK;
}

std::string header_line(const Header& h) {
  // curl drops "Name:" but sends "Name;" as a header with an empty value.
  return h.value.empty() ? h.name + ";" : h.name + ": " + h.value;
}

void replace_all(std::string& text, std::string_view what, std::string_view with) {
  if (what.empty()) return;
  for (std::size_t at = text.find(what); at != std::string::npos;
       at = text.find(what, at + with.size())) {
    text.replace(at, what.size(), with);
  }
}

// libcurl's own words, with anything of the URL beyond its redacted form removed.
std::string scrubbed_reason(const Transfer& t, CURLcode code) {
  std::string reason = t.error_buffer[0] ? std::string(t.error_buffer) : curl_easy_strerror(code);
  const std::string& url = t.request.url;
  replace_all(reason, url, redact_url(url));
  std::size_t q = url.find('?');
  if (q != std::string::npos) {
    std::size_t hash = url.find('#', q);
    replace_all(reason, std::string_view(url).substr(q + 1, hash == std::string::npos ? hash : hash - q - 1),
                "[redacted]");
  }
  return reason;
}

ErrorKind send_failure_kind(CURLcode code) {
  switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CERTPROBLEM:
      return ErrorKind::Connect;
    case CURLE_OPERATION_TIMEDOUT:
      return ErrorKind::Timeout;
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_READ_ERROR:
    case CURLE_ABORTED_BY_CALLBACK:
    case CURLE_SEND_FAIL_REWIND:
    case CURLE_PARTIAL_FILE:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
      return ErrorKind::Request;
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
      return ErrorKind::Builder;
    default:
      return ErrorKind::Other;
  }
}

Error failure_of(const Transfer& t, CURLcode code) {
  const std::string url = redact_url(t.request.url);
  if (t.headers_final) {
    std::string why = t.over_cap ? "the body is larger than " +
                                       std::to_string(t.request.max_body_bytes) + " bytes"
                      : !t.sink_failure.empty() ? t.sink_failure
                                                : scrubbed_reason(t, code);
    ErrorKind kind = code == CURLE_OPERATION_TIMEDOUT ? ErrorKind::Timeout : ErrorKind::Body;
    return Error{kind, "error reading response body for url (" + url + "): " + why, {}};
  }
  // libcurl's own words here would be "Out of memory": its request buffer
  // has a fixed cap that the headers went over.
  if (code == CURLE_OUT_OF_MEMORY) {
    return Error{ErrorKind::Builder, "error sending request for url (" + url + "): the headers are too large to send", {}};
  }
  for (const std::string* own : {&t.reader_failure, &t.guard_failure}) {
    if (!own->empty()) return Error{ErrorKind::Request, "error sending request for url (" + url + "): " + *own, {}};
  }
  return Error{send_failure_kind(code),
               "error sending request for url (" + url + "): " + scrubbed_reason(t, code), {}};
}

// A body this long is taken from its reader, and handed to the socket, in
// pieces of this size rather than libcurl's 64 KiB: a file upload then costs
// a sixteenth of the reads, sends and turns of the transfer loop, which shares
// one thread with every other transfer of the process.
constexpr curl_off_t kLargeBodyPiece = curl_off_t{1} << 20;

// A small body in memory goes out in the same write as the headers, where a
// body read through the callback costs a second write and a second read at
// the other end. Only for requests never sent twice (the resend guard counts
// the bytes read through the callback) and nobody counting the bytes sent.
constexpr std::size_t kInlineBody = std::size_t{64} << 10;

bool body_inline(const Request& r) {
  return r.body && r.body->size() <= kInlineBody && !r.sent_bytes && !may_resend(r.method);
}

void set_method_and_body(Transfer& t) {
  CURL* e = t.easy;
  const Request& r = t.request;
  const bool body = has_body(r);
  const bool inline_body = body_inline(r);
  const auto length = static_cast<curl_off_t>(r.body ? r.body->size() : r.body_length);
  if (body && !inline_body) {
    curl_easy_setopt(e, CURLOPT_READFUNCTION, on_read);
    curl_easy_setopt(e, CURLOPT_READDATA, &t);
    curl_easy_setopt(e, CURLOPT_SEEKFUNCTION, on_seek);
    curl_easy_setopt(e, CURLOPT_SEEKDATA, &t);
    if (length >= kLargeBodyPiece) curl_easy_setopt(e, CURLOPT_UPLOAD_BUFFERSIZE, static_cast<long>(kLargeBodyPiece));
  }
  if (r.method == "GET" && !body) {
    curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
  } else if (r.method == "HEAD") {
    curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
  } else if (r.method == "PUT") {
    curl_easy_setopt(e, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(e, CURLOPT_INFILESIZE_LARGE, body ? length : curl_off_t{0});
    if (!body) {
      curl_easy_setopt(e, CURLOPT_READFUNCTION, on_read);
      curl_easy_setopt(e, CURLOPT_READDATA, &t);
    }
  } else if (r.method == "POST" || body) {
    curl_easy_setopt(e, CURLOPT_POST, 1L);
    if (!body) curl_easy_setopt(e, CURLOPT_POSTFIELDS, "");
    if (inline_body) curl_easy_setopt(e, CURLOPT_POSTFIELDS, r.body->data());
    curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, body ? length : curl_off_t{0});
    if (r.method != "POST") curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, r.method.c_str());
  } else {
    curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, r.method.c_str());
  }
}

curl_slist* build_header_list(const Request& r, const Headers& defaults) {
  curl_slist* list = nullptr;
  auto add = [&](const std::string& line) { list = curl_slist_append(list, line.c_str()); };
  for (const auto& h : defaults) {
    if (!r.header_value(h.name)) add(header_line(h));
  }
  for (const auto& h : r.headers) add(header_line(h));
  // A pause for "100 Continue" only slows uploads down.
  if (!r.header_value("Expect")) add("Expect:");
  // libcurl would label a bodyless or untyped POST as a form.
  if (!r.header_value("Content-Type") && r.method != "GET" && r.method != "PUT") {
    add("Content-Type:");
  }
  return list;
}

}  // namespace

// A streamed body is read ahead in pieces of this size, two at a time; an
// answer's body waits for its sink up to this many bytes before the transfer
// pauses.
constexpr std::size_t kSmallBodyPiece = std::size_t{64} << 10;
constexpr std::size_t kSinkBacklog = std::size_t{4} << 20;

class Engine : public std::enable_shared_from_this<Engine> {
 public:
  explicit Engine(ClientOptions options) : options_(std::move(options)) {}

  ~Engine() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    idle_cv_.notify_all();
    if (multi_) curl_multi_wakeup(multi_);
    if (thread_.joinable()) {
      if (thread_.get_id() == std::this_thread::get_id()) {
        thread_.detach();
      } else {
        thread_.join();
      }
    }
    if (multi_) curl_multi_cleanup(multi_);
  }

  std::optional<Error> start() {
    multi_ = curl_multi_init();
    if (!multi_) return Error{ErrorKind::Other, "could not create the HTTP client", {}};
    curl_multi_setopt(multi_, CURLMOPT_MAXCONNECTS, options_.max_idle_connections);
    thread_ = std::thread([this] { run(); });
    return std::nullopt;
  }

  // The transfer, handed to whoever drives libcurl; or why it never started.
  // With `serve_here`, a caller that finds libcurl idle takes it over and
  // must then drive it through serve().
  std::expected<std::shared_ptr<Transfer>, Error> start(Request request, bool serve_here = false) {
    if (request.build_error) return std::unexpected(*request.build_error);
    if (auto checked = check_transfer_url(request.url); !checked) return std::unexpected(checked.error());
    if (auto refused = refused_plain_http(request.url)) return std::unexpected(*refused);
    if (cancelled(request)) return std::unexpected(cancelled_error(request));

    auto t = std::make_shared<Transfer>(std::move(request));
    if (auto failure = prepare(*t)) return std::unexpected(*failure);
    start_pumps(t);
    if (auto refused = hand_over(t, serve_here)) return std::unexpected(*refused);
    return t;
  }

  // Drives libcurl on the caller's thread until `own` is out of it, when
  // start() gave the caller that role; otherwise does nothing.
  void serve(Transfer& own) {
    if (!own.served_by_caller) return;
    while (turn(&own) == Turn::Again) {
    }
  }

  // Waits until the transfer ends or `until` passes, turning a cancelled
  // token into a cancel on the way. True when it ended.
  bool wait_until(Transfer& t, std::optional<std::chrono::steady_clock::time_point> until) {
    std::unique_lock lock(t.mutex);
    while (!t.done) {
      const auto& clock = *runtime::steady_clock();
      auto slice = clock.now() + kWaitSlice;
      if (until && *until < slice) slice = *until;
      clock.wait_until(lock, t.done_cv, slice, [&] { return t.done; });
      if (!t.done && !t.cancel_requested && cancelled(t.request)) {
        lock.unlock();
        cancel(t);
        lock.lock();
      }
      if (until && runtime::steady_clock()->now() >= *until) break;
    }
    return t.done;
  }

  void cancel(Transfer& t) {
    t.cancel_requested = true;
    // A transfer whose sink still drains is no longer the transfer thread's:
    // it ends here, without waiting on a write that may hang.
    if (t.finishing) publish(t, std::unexpected(cancelled_error(t.request)));
    curl_multi_wakeup(multi_);
  }

  // After the outcome: no further call of the reader or sink starts. Unless
  // the caller gave up on the transfer, a call under way is waited for, so a
  // callback may use what its caller holds until send returns.
  static void settle(Transfer& t) {
    t.request.body_reader = nullptr;
    t.request.body_rewind = nullptr;
    t.request.sink = nullptr;
    t.request.on_headers = nullptr;
    for (PumpBase* pump : {static_cast<PumpBase*>(t.read_pump.get()), static_cast<PumpBase*>(t.write_pump.get())}) {
      if (!pump) continue;
      if (t.cancel_requested) {
        pump->stop();
      } else {
        pump->stop_and_wait();
      }
    }
  }

  // Called from a pump's thread: a paused transfer can go on.
  void unpause(std::shared_ptr<Transfer> t) {
    Driver driver = Driver::Nobody;
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return;
      unpaused_.push_back(std::move(t));
      driver = driver_;
    }
    wake(driver);
  }

 private:
  // Who runs libcurl's loop: the transfer thread, a caller of send() serving
  // its own request, or nobody (the thread sleeps, nothing is under way).
  // A small request on an idle client thus costs no hand-over between
  // threads: its caller sends, waits on the socket and reads the answer
  // itself, as plain libcurl would, and still shares the connection pool.
  enum class Driver { Nobody, Thread, Caller };
  enum class Turn { Again, LetGo, Stopped };

  std::optional<Error> hand_over(const std::shared_ptr<Transfer>& t, bool serve_here) {
    Driver driver = Driver::Nobody;
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return shut_down_error();
      incoming_.push_back(t);
      driver = driver_;
      if (serve_here && driver == Driver::Nobody) {
        driver_ = Driver::Caller;
        t->served_by_caller = true;
        return std::nullopt;
      }
    }
    wake(driver);
    return std::nullopt;
  }

  // A sleeping thread waits on the condition; a driver waits in libcurl's poll.
  void wake(Driver driver) {
    if (driver == Driver::Nobody) {
      idle_cv_.notify_one();
    } else {
      curl_multi_wakeup(multi_);
    }
  }

  bool has_work_locked() const { return !incoming_.empty() || !unpaused_.empty() || !active_.empty(); }

  // The driver lets go of libcurl; what is left goes to the thread.
  Turn let_go_locked() {
    driver_ = Driver::Nobody;
    if (has_work_locked()) idle_cv_.notify_one();
    return Turn::LetGo;
  }

  static bool cancelled(const Request& r) {
    return std::any_of(r.cancel_tokens.begin(), r.cancel_tokens.end(),
                       [](const auto& token) { return token.is_cancelled(); });
  }

  std::optional<Error> refused_plain_http(std::string_view url) const {
    if (options_.plain_http_to_loopback || parse_url(url).value_or(UrlParts{}).scheme != "http") return std::nullopt;
    return Error{ErrorKind::Builder,
                 "error building request: plain http is refused while the service is reached over https (" +
                     redact_url(url) + ")",
                 {}};
  }

  static Error shut_down_error() { return Error{ErrorKind::Cancelled, "the HTTP client has shut down", {}}; }

  static Error cancelled_error(const Request& r) {
    return Error{ErrorKind::Cancelled, "request for url (" + redact_url(r.url) + ") was cancelled", {}};
  }

  void start_pumps(const std::shared_ptr<Transfer>& t) {
    Wake wake = [engine = weak_from_this(), transfer = std::weak_ptr<Transfer>(t)] {
      auto e = engine.lock();
      auto live = transfer.lock();
      if (e && live) e->unpause(std::move(live));
    };
    const Request& r = t->request;
    if (r.body_reader) {
      const std::size_t piece = r.body_length >= static_cast<std::uint64_t>(kLargeBodyPiece)
                                    ? static_cast<std::size_t>(kLargeBodyPiece)
                                    : kSmallBodyPiece;
      t->read_pump = ReadPump::start(r.body_reader, r.body_rewind, piece, wake);
    }
    if (r.sink) t->write_pump = WritePump::start(r.sink, kSinkBacklog, wake);
  }

  std::optional<Error> prepare(Transfer& t) {
    t.easy = curl_easy_init();
    if (!t.easy) return Error{ErrorKind::Other, "could not create an HTTP transfer", {}};
    CURL* e = t.easy;
    const Request& r = t.request;
    curl_easy_setopt(e, CURLOPT_PRIVATE, &t);
    curl_easy_setopt(e, CURLOPT_URL, r.url.c_str());
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    // Never from https down to plain http.
    const bool secure = parse_url(r.url).value_or(UrlParts{}).scheme == "https";
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, secure ? "https" : "http,https");
    curl_easy_setopt(e, CURLOPT_PREREQFUNCTION, on_prereq);
    curl_easy_setopt(e, CURLOPT_PREREQDATA, &t);
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(e, CURLOPT_MAXREDIRS, options_.max_redirects);
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options_.connect_timeout.count()));
    if (r.timeout) {
      curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, std::max(1L, static_cast<long>(r.timeout->count())));
    }
    curl_easy_setopt(e, CURLOPT_TCP_KEEPALIVE, 1L);
    curl_easy_setopt(e, CURLOPT_TCP_KEEPIDLE, static_cast<long>(options_.tcp_keepalive.count()));
    curl_easy_setopt(e, CURLOPT_TCP_KEEPINTVL, static_cast<long>(options_.tcp_keepalive.count()));
    curl_easy_setopt(e, CURLOPT_MAXAGE_CONN, static_cast<long>(options_.idle_timeout.count()));
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t.error_buffer);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, on_write);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);
    set_method_and_body(t);
    t.header_list = build_header_list(r, options_.default_headers);
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, t.header_list);
    return std::nullopt;
  }

  void run() {
    while (true) {
      {
        std::unique_lock lock(mutex_);
        idle_cv_.wait(lock, [&] { return driver_ == Driver::Nobody && (stopping_ || has_work_locked()); });
        driver_ = Driver::Thread;
      }
      Turn last = Turn::Again;
      while ((last = turn(nullptr)) == Turn::Again) {
      }
      if (last == Turn::Stopped) return;
    }
  }

  // One pass over libcurl by its driver: the thread (`own` is null) or a
  // caller serving `own`, who checks its cancel tokens between passes.
  Turn turn(Transfer* own) {
    std::vector<std::shared_ptr<Transfer>> arrived;
    std::vector<std::shared_ptr<Transfer>> unpaused;
    bool stop = false;
    {
      std::lock_guard lock(mutex_);
      if (own && own->left_libcurl) return let_go_locked();
      arrived.swap(incoming_);
      unpaused.swap(unpaused_);
      stop = stopping_ && !own;
      if (!own && !stop && arrived.empty() && unpaused.empty() && active_.empty()) return let_go_locked();
    }
    for (auto& t : arrived) {
      curl_multi_add_handle(multi_, t->easy);
      active_.emplace(t->easy, std::move(t));
    }
    resume(unpaused);
    if (stop) {
      shut_down_all();
      return Turn::Stopped;
    }
    if (own && !own->cancel_requested && cancelled(own->request)) own->cancel_requested = true;
    drop_cancelled();
    int running = 0;
    curl_multi_perform(multi_, &running);
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi_, &left)) {
      if (message->msg != CURLMSG_DONE) continue;
      auto it = active_.find(message->easy_handle);
      if (it == active_.end()) continue;
      CURLcode code = message->data.result;
      auto t = std::move(it->second);
      active_.erase(it);
      curl_multi_remove_handle(multi_, t->easy);
      finish(std::move(t), code);
    }
    // Nothing to wait for: the next pass lets go, or takes what came meanwhile.
    if (active_.empty() || (own && own->left_libcurl)) return Turn::Again;
    curl_multi_poll(multi_, nullptr, 0, own ? static_cast<int>(kWaitSlice.count()) : 1000, nullptr);
    return Turn::Again;
  }

  void shut_down_all() {
    for (auto& [easy, t] : active_) {
      curl_multi_remove_handle(multi_, easy);
      t->left_libcurl = true;
      release(*t);
      publish(*t, std::unexpected(shut_down_error()));
    }
    active_.clear();
  }

  void drop_cancelled() {
    for (auto it = active_.begin(); it != active_.end();) {
      if (!it->second->cancel_requested) {
        ++it;
        continue;
      }
      auto t = std::move(it->second);
      it = active_.erase(it);
      curl_multi_remove_handle(multi_, t->easy);
      t->left_libcurl = true;
      release(*t);
      publish(*t, std::unexpected(cancelled_error(t->request)));
    }
  }

  void resume(const std::vector<std::shared_ptr<Transfer>>& unpaused) {
    for (const auto& t : unpaused) {
      auto it = std::find_if(active_.begin(), active_.end(), [&](const auto& entry) { return entry.second == t; });
      if (it != active_.end()) curl_easy_pause(it->first, CURLPAUSE_CONT);
    }
  }

  // The transfer left libcurl; what its sink still holds goes to the disk on
  // the sink's own thread, and the outcome is published once it is there.
  static void finish(std::shared_ptr<Transfer> t, CURLcode code) {
    t->left_libcurl = true;
    auto result = outcome(*t, code);
    release(*t);
    if (!t->write_pump) return publish(*t, std::move(result));
    t->finishing = true;
    if (t->cancel_requested) return publish(*t, std::unexpected(cancelled_error(t->request)));
    auto pump = t->write_pump;
    pump->finish([t = std::move(t), result = std::move(result)](std::optional<std::string> failure) mutable {
      if (failure && result && !result->body_error) {
        t->sink_failure = std::move(*failure);
        result->body_error = failure_of(*t, CURLE_WRITE_ERROR);
      }
      publish(*t, std::move(result));
    });
  }

  static std::expected<Response, Error> outcome(Transfer& t, CURLcode code) {
    if (code != CURLE_OK && !t.headers_final) return std::unexpected(failure_of(t, code));
    Response response;
    long status = 0;
    curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &status);
    response.status = static_cast<std::uint16_t>(status > 0 ? status : t.status);
    response.headers = std::move(t.headers);
    response.body = std::move(t.body);
    if (code != CURLE_OK) response.body_error = failure_of(t, code);
    return response;
  }

  // Frees the transfer's libcurl state on the transfer thread. The request's
  // callbacks stay for settle(), on the caller's thread: what they hold (a
  // temporary file) must never be let go later, nor here.
  static void release(Transfer& t) {
    if (t.easy) {
      curl_easy_cleanup(t.easy);
      t.easy = nullptr;
    }
  }

  // Hands the outcome to the caller; the first one stands.
  static void publish(Transfer& t, std::expected<Response, Error> result) {
    {
      std::lock_guard lock(t.mutex);
      if (t.done) return;
      t.result.emplace(std::move(result));
      t.done = true;
    }
    t.done_cv.notify_all();
  }

  ClientOptions options_;
  CURLM* multi_ = nullptr;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable idle_cv_;  // the thread sleeps on it while nobody drives
  Driver driver_ = Driver::Nobody;
  std::vector<std::shared_ptr<Transfer>> incoming_;
  std::vector<std::shared_ptr<Transfer>> unpaused_;
  bool stopping_ = false;
  std::map<CURL*, std::shared_ptr<Transfer>> active_;  // the driver's own
};

}  // namespace detail

std::expected<Client, Error> Client::create(ClientOptions options) {
  static std::once_flag init;
  static CURLcode init_code = CURLE_OK;
  std::call_once(init, [] { init_code = curl_global_init(CURL_GLOBAL_DEFAULT); });
  if (init_code != CURLE_OK) {
    return std::unexpected(Error{ErrorKind::Other,
                                 std::string("could not initialise libcurl: ") + curl_easy_strerror(init_code),
                                 {}});
  }
  auto engine = std::make_shared<detail::Engine>(std::move(options));
  if (auto failure = engine->start()) return std::unexpected(*failure);
  return Client(std::move(engine));
}

InFlight Client::start(Request request) const {
  auto transfer = engine_->start(std::move(request));
  if (!transfer) return InFlight(std::unexpected(std::move(transfer.error())));
  return InFlight(engine_, std::move(*transfer));
}

std::expected<Response, Error> Client::send(Request request) const {
  auto transfer = engine_->start(std::move(request), /*serve_here=*/true);
  if (!transfer) return std::unexpected(std::move(transfer.error()));
  engine_->serve(**transfer);
  return InFlight(engine_, std::move(*transfer)).wait();
}

InFlight::InFlight(std::shared_ptr<detail::Engine> engine, std::shared_ptr<detail::Transfer> transfer)
    : engine_(std::move(engine)), transfer_(std::move(transfer)) {}

InFlight::InFlight(std::expected<Response, Error> ready) : ready_(std::move(ready)) {}

InFlight::InFlight(InFlight&&) noexcept = default;

InFlight& InFlight::operator=(InFlight&& other) noexcept {
  if (this != &other) {
    abandon();
    engine_ = std::move(other.engine_);
    transfer_ = std::move(other.transfer_);
    ready_ = std::move(other.ready_);
  }
  return *this;
}

InFlight::~InFlight() { abandon(); }

void InFlight::abandon() {
  if (!transfer_) return;
  cancel();
  engine_->wait_until(*transfer_, std::nullopt);
  detail::Engine::settle(*transfer_);
}

bool InFlight::wait_for(std::chrono::steady_clock::duration timeout) {
  if (!transfer_) return true;
  return engine_->wait_until(*transfer_, runtime::steady_clock()->deadline_after(timeout));
}

std::expected<Response, Error> InFlight::wait() {
  if (transfer_) {
    engine_->wait_until(*transfer_, std::nullopt);
    detail::Engine::settle(*transfer_);
    ready_ = std::move(*transfer_->result);
    transfer_.reset();
    engine_.reset();
  }
  if (!ready_) return std::unexpected(Error{ErrorKind::Other, "the outcome was already taken", {}});
  auto out = std::move(*ready_);
  ready_.reset();
  return out;
}

void InFlight::cancel() {
  if (!transfer_) return;
  {
    std::lock_guard lock(transfer_->mutex);
    if (transfer_->done) return;
  }
  engine_->cancel(*transfer_);
}

}  // namespace fennick::http
