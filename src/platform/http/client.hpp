// The one HTTP client of the process (libcurl): one loop drives every
// request, so connections are reused across all callers. A transfer thread
// runs it; a caller of send() that finds it idle runs it on its own thread
// until its answer is in, which saves two hand-overs between threads.
#pragma once

#include <chrono>
#include <expected>
#include <memory>
#include <optional>

#include "platform/http/error.hpp"
#include "platform/http/request.hpp"

namespace fennick::http {

struct ClientOptions {
  // Sent with every request; a request's own header of the same name wins.
  Headers default_headers;
  std::chrono::milliseconds connect_timeout{std::chrono::seconds(15)};
  long max_idle_connections = 32;
  std::chrono::seconds idle_timeout{90};
  std::chrono::seconds tcp_keepalive{60};
  long max_redirects = 10;
  // Plain http goes only to loopback hosts, and only while this is set: the
  // client of a service reached over https refuses plain http altogether, so
  // a storage URL it is handed can never send a presigned query in the clear.
  bool plain_http_to_loopback = true;
};

namespace detail {
class Engine;
struct Transfer;
}  // namespace detail

// A request on its way; the transfer thread does the work while the owner
// waits, watches or gives up. Dropping it cancels an unfinished transfer and
// waits for its end, so no call of the request's reader or sink starts after;
// one under way (a hung disk) is not waited for.
class InFlight {
 public:
  InFlight(InFlight&&) noexcept;
  InFlight& operator=(InFlight&&) noexcept;
  InFlight(const InFlight&) = delete;
  InFlight& operator=(const InFlight&) = delete;
  ~InFlight();

  // True once the outcome is there, false when `timeout` ran out first.
  bool wait_for(std::chrono::steady_clock::duration timeout);
  // Waits for the outcome and hands it over; call it once.
  std::expected<Response, Error> wait();
  // Ends the transfer at once; wait() then gives ErrorKind::Cancelled unless
  // the outcome was already there.
  void cancel();

 private:
  friend class Client;
  InFlight(std::shared_ptr<detail::Engine> engine, std::shared_ptr<detail::Transfer> transfer);
  explicit InFlight(std::expected<Response, Error> ready);
  // Cancels an unfinished transfer and waits for its end.
  void abandon();

  std::shared_ptr<detail::Engine> engine_;
  std::shared_ptr<detail::Transfer> transfer_;
  std::optional<std::expected<Response, Error>> ready_;
};

// A cheap handle: copies share the transfer thread and its connection pool,
// which lives until the last copy goes.
//
// Only http and https are spoken, redirects included; a URL without a scheme
// is refused rather than guessed. A redirect never leads from https to plain
// http, nor a plain-http request from a loopback host to plain http anywhere
// off this machine. An Authorization header never follows a redirect to
// another host, port or scheme. Error texts are composed here and
// show a URL only without its user info and query.
class Client {
 public:
  static std::expected<Client, Error> create(ClientOptions options = {});

  // Sends the request and waits for its answer. The answer comes back
  // whatever its status; a failure before the status arrived is an Error,
  // a failure while reading the body is the answer's body_error. A cancelled
  // token ends the transfer at once with ErrorKind::Cancelled; the request's
  // reader and sink are never called after send returns.
  std::expected<Response, Error> send(Request request) const;
  // The same, without waiting: the caller watches the transfer (the stall watch).
  InFlight start(Request request) const;

 private:
  explicit Client(std::shared_ptr<detail::Engine> engine) : engine_(std::move(engine)) {}
  std::shared_ptr<detail::Engine> engine_;
};

}  // namespace fennick::http
