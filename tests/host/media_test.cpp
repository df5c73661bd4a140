// Local media for the interface: the fnkmedia scheme and its loopback origin
// hand every request, with its method, headers and web view, to the media
// handler off the UI thread.
#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <fstream>
#include <mutex>

#include "harness.hpp"
#include "platform/host/app_scheme.hpp"
#include "platform/host/ui.hpp"
#include "platform/http/loopback_server.hpp"
#include "support/slow_peer.hpp"

namespace fennick::host::testing {
namespace {

struct Recorder {
  std::mutex mutex;
  std::vector<MediaRequest> seen;
  std::atomic<bool> on_ui{false};

  std::shared_ptr<MediaHandler> handler() {
    return std::make_shared<MediaHandler>([this](const MediaRequest& request) {
      if (on_ui_thread()) on_ui = true;
      std::lock_guard lock(mutex);
      seen.push_back(request);
      return MediaResponse{206, "text/plain", {{"Content-Range", "bytes 0-3/10"}, {"Accept-Ranges", "bytes"}}, "abcd"};
    });
  }
  size_t count() {
    std::lock_guard lock(mutex);
    return seen.size();
  }
};

struct Media : ::testing::Test {
  Recorder recorder;
  HostRig rig{nullptr, {}, recorder.handler()};
};

// The loopback origin split into a client of it and the path of this run's token.
struct Loopback {
  explicit Loopback(const std::string& base)
      : slash(base.find('/', 7)), client(base.substr(0, slash)), token_path(base.substr(slash)) {}
  std::size_t slash;
  httplib::Client client;
  std::string token_path;
};

std::string document_text(WebKitWebView* view, const std::string& uri) {
  webkit_web_view_load_uri(view, uri.c_str());
  EXPECT_TRUE(wait_loaded(view, uri));
  return run_js(view, "return document.body.textContent;").get<std::string>();
}

TEST_F(Media, SchemeRequestsReachTheHandlerWithTheirView) {
  auto* view = rig.host->main_view();
  webkit_web_view_load_uri(view, "fnkmedia://localhost/Shoot%20day/a.jpg");
  ASSERT_TRUE(pump_until([&] { return recorder.count() == 1; }));
  ASSERT_TRUE(wait_loaded(view, "fnkmedia://"));
  EXPECT_EQ(run_js(view, "return document.body.textContent;"), "abcd");
  const auto& request = recorder.seen[0];
  EXPECT_EQ(request.method, "GET");
  EXPECT_EQ(request.uri, "fnkmedia://localhost/Shoot%20day/a.jpg");
  EXPECT_EQ(request.path, "/Shoot day/a.jpg");
  EXPECT_EQ(request.webview, "main");
  EXPECT_FALSE(recorder.on_ui);
}

TEST_F(Media, LoopbackOriginNeedsThisRunsToken) {
  std::string base = rig.host->media_base();
  ASSERT_TRUE(base.starts_with("http://127.0.0.1:")) << base;
  EXPECT_EQ(run_js(rig.host->main_view(), "return window.__FENNICK_MEDIA_BASE__;"), base);

  auto slash = base.find('/', 7);
  std::string origin = base.substr(0, slash), token_path = base.substr(slash);
  httplib::Client client(origin);
  auto res = client.Get((token_path + "/Shoot%20day/v.mp4").c_str(), {{"Range", "bytes=0-3"}});
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 206);
  EXPECT_EQ(res->body, "abcd");
  EXPECT_EQ(res->get_header_value("Content-Range"), "bytes 0-3/10");
  ASSERT_EQ(recorder.count(), 1u);
  EXPECT_EQ(recorder.seen[0].uri, "fnkmedia://localhost/Shoot%20day/v.mp4");
  EXPECT_EQ(recorder.seen[0].path, "/Shoot day/v.mp4");
  EXPECT_EQ(recorder.seen[0].headers.at("range"), "bytes=0-3");
  EXPECT_FALSE(recorder.on_ui);

  for (std::string path : {std::string("/Shoot%20day/v.mp4"), std::string("/0000/v.mp4"),
                           token_path.substr(0, token_path.size() - 1) + "/v.mp4"}) {
    auto refused = client.Get(path.c_str());
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 404) << path;
  }
  EXPECT_EQ(recorder.count(), 1u);
}

// The media server is built after start-up: both roads answer 404 until it
// is swapped in, then ask it.
TEST(MediaLate, TheHandlerArrivesAfterStartUp) {
  HostRig rig;
  Recorder recorder;
  Loopback loopback(rig.host->media_base());
  auto* view = rig.host->main_view();
  EXPECT_EQ(loopback.client.Get((loopback.token_path + "/v.mp4").c_str())->status, 404);
  EXPECT_EQ(document_text(view, "fnkmedia://localhost/a.jpg"), "not found");

  rig.host->set_media_handler(*recorder.handler());
  auto res = loopback.client.Get((loopback.token_path + "/v.mp4").c_str());
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 206);
  EXPECT_EQ(res->body, "abcd");
  EXPECT_EQ(document_text(view, "fnkmedia://localhost/b.jpg"), "abcd");
  EXPECT_EQ(recorder.count(), 2u);
}

// A file range is streamed from the file, not copied into the answer, and
// ends with the range although the file goes on.
TEST(MediaRange, AFileRangeIsStreamedToItsEndOnBothRoads) {
  TempDir dir;
  std::string bytes(10u << 20, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = "abcdefghijklmnopqrstuvwxyz0123456789"[(i * 7 + i / 4099) % 36];
  std::ofstream(dir.path() / "big.txt", std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  auto opened = fs::ReadFile::open(dir.path() / "big.txt");
  ASSERT_TRUE(opened);
  auto file = std::make_shared<const fs::ReadFile>(std::move(*opened));
  const std::uint64_t offset = (5u << 20) + 1, length = 3u << 20, kPart = 256u << 10;
  auto handler = std::make_shared<MediaHandler>([&](const MediaRequest& request) {
    MediaResponse response{206, "text/plain", {{"Accept-Ranges", "bytes"}}, ""};
    // Past the file's end: the answer breaks off. A web view renders a
    // smaller text quicker.
    const std::uint64_t wanted = request.path == "/short.txt" ? bytes.size()
                                 : request.path == "/part.txt" ? kPart
                                                               : length;
    response.range = MediaFileRange{file, offset, wanted};
    return response;
  });
  HostRig rig{nullptr, {}, handler};
  const std::string slice = bytes.substr(offset, length);

  Loopback loopback(rig.host->media_base());
  auto res = loopback.client.Get((loopback.token_path + "/big.txt").c_str());
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 206);
  EXPECT_EQ(res->get_header_value("Content-Length"), std::to_string(length));
  EXPECT_TRUE(res->body == slice) << "loopback body differs";
  auto cut = loopback.client.Get((loopback.token_path + "/short.txt").c_str());
  EXPECT_TRUE(!cut || cut->body.size() < bytes.size());

  const std::string text = document_text(rig.host->main_view(), "fnkmedia://localhost/part.txt");
  EXPECT_EQ(text.size(), kPart);
  EXPECT_TRUE(text == slice.substr(0, kPart)) << "scheme body differs";
}

// Any local program can connect to the media origin: peers that send their
// request a byte at a time must not keep the page's own requests waiting.
// The program's server has threads to spare for them; a server whose every
// thread they take ends them at their lifetime and serves again.
TEST(MediaPeers, EightSlowPeersDoNotKeepANinthClientWaiting) {
  struct Case {
    const char* name;
    http::LoopbackServerOptions options;
    bool peers_cut_off;  // the peers take every thread until their lifetime ends them
  };
  const Case cases[] = {
      {"as the program runs it", media_server_options(), false},
      {"two threads, short-lived connections", {.threads = 2, .connection_lifetime = std::chrono::milliseconds(300)},
       true},
  };
  Recorder recorder;
  auto route = std::make_shared<MediaRoute>(*recorder.handler());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MediaServer server(route, c.options);
    const std::string base = server.base();
    ASSERT_FALSE(base.empty());
    const auto port = static_cast<std::uint16_t>(std::stoi(base.substr(base.rfind(':') + 1)));
    std::vector<std::unique_ptr<testkit::SlowPeer>> peers;
    for (int i = 0; i < 8; ++i) {
      peers.push_back(std::make_unique<testkit::SlowPeer>(port, "GET " + base.substr(base.find('/', 7)) + "/v.mp4 HTTP/1.1\r\n"));
    }
    // Every peer has been taken in by the server before the ninth asks.
    ASSERT_TRUE(pump_until([&] {
      auto open = http::accepted_sockets(port);
      for (const auto& socket : open) ::close(socket.fd);
      return open.size() >= peers.size() || std::ranges::any_of(peers, [](auto& p) { return p->cut_off(); });
    }));
    // With every thread taken, the server is free again once the peers'
    // lifetime has ended them (a connection waiting for a thread ages too).
    if (c.peers_cut_off) {
      ASSERT_TRUE(pump_until([&] { return std::ranges::all_of(peers, [](auto& p) { return p->cut_off(); }); }));
    }
    Loopback ninth(base);
    // Only against a hang: a server that waited on the peers never answers.
    ninth.client.set_read_timeout(std::chrono::seconds(120));
    auto res = ninth.client.Get((ninth.token_path + "/v.mp4").c_str());
    ASSERT_TRUE(res) << httplib::to_string(res.error());
    EXPECT_EQ(res->status, 206);
    EXPECT_EQ(res->body, "abcd");
    if (!c.peers_cut_off) {
      EXPECT_TRUE(std::ranges::none_of(peers, [](auto& p) { return p->cut_off(); }));
    }
  }
}

TEST(MediaPolicy, AdmitsExactlyTheLoopbackOrigin) {
  std::string csp = "default-src 'self'; media-src 'self' data: blob: https: fnkmedia:; font-src 'self'";
  EXPECT_EQ(policy_with_media_origin(csp, "http://127.0.0.1:4100"),
            "default-src 'self'; media-src 'self' data: blob: https: fnkmedia: http://127.0.0.1:4100; font-src 'self'");
  EXPECT_EQ(policy_with_media_origin(csp, ""), csp);
}

// The built-in policy admits images and media over https only; the stand-in on
// loopback http gets exactly its own origin added, and nothing else changes.
TEST(MediaPolicy, AdmitsALoopbackHttpServiceAndNothingElse) {
  std::string csp = "default-src 'self'; img-src 'self' data: blob: https:; media-src 'self' https:; font-src 'self'";
  std::string widened =
      "default-src 'self'; img-src 'self' data: blob: https: http://127.0.0.1:4100; "
      "media-src 'self' https: http://127.0.0.1:4100; font-src 'self'";
  EXPECT_EQ(policy_for_api_base(csp, "http://127.0.0.1:4100"), widened);
  EXPECT_EQ(policy_for_api_base(csp, "http://127.0.0.1:4100/api/v1"), widened);
  EXPECT_EQ(policy_for_api_base(csp, "http://localhost:8080"),
            "default-src 'self'; img-src 'self' data: blob: https: http://localhost:8080; "
            "media-src 'self' https: http://localhost:8080; font-src 'self'");
  for (const char* base : {"https://api.fennick.app", "https://127.0.0.1:4100", "http://api.fennick.app",
                           "http://user@127.0.0.1:4100", "http://127.0.0.1.evil.example", "", "127.0.0.1:4100"}) {
    EXPECT_EQ(policy_for_api_base(csp, base), csp) << base;
  }
}

TEST(MediaDefault, AnswersNotFoundUntilTheMediaServerArrives) {
  EXPECT_EQ(media_not_found(MediaRequest{}).status, 404);
}

}  // namespace
}  // namespace fennick::host::testing
