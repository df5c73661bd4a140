// The demo world and the stand-in's web site: what `make run` offers a newcomer.
#include <gtest/gtest.h>
#include <unistd.h>
#include <httplib.h>

#include <filesystem>
#include <string>

#include "oauth/pkce.hpp"
#include "platform/text/encoding.hpp"
#include "standin/demo.hpp"
#include "standin/demo_world.hpp"
#include "standin/google_page.hpp"
#include "standin/server.hpp"
#include "standin/service.hpp"
#include "standin/site_pages.hpp"

namespace fennick::standin {
namespace {

using nlohmann::json;

// The stand-in as the program starts it: the service, then the demo world.
int start_with_demo(Server& server) {
  // The order matters to the caller: the port is read after start(), and the demo world is in
  // place before the number is returned, so a client built from it meets a server that is already
  // filled.
  install_service(server);
  server.start();
  install_demo(server);
  return server.port();
}

struct DemoTest : ::testing::Test {

  // Gives the access token, or an empty string when the request fails or is refused, so a caller
  // can assert on the token instead of on a status.
  std::string sign_in(const DemoAccount& account) {
    auto answer = client.Post("/auth/attendee/login",
                              json{{"email", account.email}, {"password", account.password}}.dump(),
                              "application/json");
    if (!answer || answer->status != 200) return "";
    return json::parse(answer->body)["access_token"];
  }
  // Sends the token as a bearer header. The result is null when the connection fails, and an empty
  // token still sends the header.
  httplib::Result get(const std::string& path, const std::string& token) {
    return client.Get(path, {{"Authorization", "Bearer " + token}});
  }
  // Finds the cookie among possibly several Set-Cookie headers and cuts out its value, without the
  // attributes. For "fennick.session=abc; Path=/" the name has 15 characters, so the value starts
  // at 16, and with the semicolon at 19 the length is 19 - 15 - 1 = 3. With no semicolon the
  // length is huge and substr stops at the end of the string.
  static std::string cookie_value(const httplib::Result& answer, const std::string& name) {
    for (const auto& [key, value] : answer->headers) {
      if (key == "Set-Cookie" && value.starts_with(name + "=")) return value.substr(name.size() + 1, value.find(';') - name.size() - 1);
    }
    // A word instead of an empty string, so an absent cookie can be told from one with an empty
    // value.
    return "missing";
  }

  // Must stay declared before the client: members are initialized in this order, and the client's
  // initializer starts this server to learn its port. On destruction the client goes first.
  Server server;
  httplib::Client client{"127.0.0.1", start_with_demo(server)};
};

TEST_F(DemoTest, BothAccountsSignInWithTheirRoles) {
  for (const DemoAccount* account : {&kDemoPhotographer, &kDemoGuest}) {
    std::string token = sign_in(*account);
    ASSERT_FALSE(token.empty()) << account->email;
    auto me = get("/auth/me", token);
    ASSERT_EQ(me->status, 200);
    EXPECT_EQ(json::parse(me->body)["role"], account->role);
  }
  // The profile's count has to agree with the three events that the next test finds in the
  // photographer's list.
  auto profile = get("/photographers/me", sign_in(kDemoPhotographer));
  EXPECT_EQ(json::parse(profile->body)["total_events"], 3);
}

TEST_F(DemoTest, EventsHaveRealPicturesAVideoAnAlbumAndGuests) {
  const std::string token = sign_in(kDemoPhotographer);
  auto events = json::parse(get("/events/my", token)->body)["items"];
  ASSERT_EQ(events.size(), 3u);
  // Counted across the galleries of all three events, since just one of them holds a video.
  int videos = 0;
  for (const auto& event : events) {
    const std::string id = event["event_id"];
    auto gallery = json::parse(get("/events/" + id + "/gallery", token)->body)["items"];
    ASSERT_FALSE(gallery.empty()) << id;
    for (const auto& medium : gallery) {
      const std::string base = server.base_url();
      auto full = client.Get(medium["url"].get<std::string>().substr(base.size()));
      auto thumb = client.Get(medium["thumbnail_url"].get<std::string>().substr(base.size()));
      ASSERT_EQ(full->status, 200);
      ASSERT_EQ(thumb->status, 200);
      EXPECT_EQ(thumb->body.substr(0, 3), "\xff\xd8\xff") << "thumbnails are JPEG";
      // The size the gallery reports must be that of the bytes really served, not a made-up
      // number.
      EXPECT_EQ(full->body.size(), medium["size_bytes"].get<std::size_t>());
      if (medium["media_type"] == "video") {
        ++videos;
        // An AVI file starts with "RIFF", then four bytes of length, then the form type "AVI ".
        // Bytes 4 to 7 are left out because they vary with the file's size.
        EXPECT_EQ(full->body.substr(0, 4) + full->body.substr(8, 4), "RIFFAVI ");
      } else {
        EXPECT_EQ(full->body.substr(0, 3), "\xff\xd8\xff");
      }
    }
    EXPECT_EQ(json::parse(get("/events/" + id + "/albums", token)->body)["items"].size(), 1u) << id;
  }
  EXPECT_EQ(videos, 1);
  // Compared as exact text: a guest owns no events, and the answer is still an object with an
  // empty list, not an error or null.
  EXPECT_EQ(get("/events/my", sign_in(kDemoGuest))->body, R"({"items":[]})");
}

TEST_F(DemoTest, TheSitesSignInSetsTheSessionCookiesAndTheAccountPageReadsThem) {
  const std::string site(kSitePrefix);
  auto page = client.Get(site + "/login");
  ASSERT_EQ(page->status, 200);
  EXPECT_NE(page->body.find("name=\"password\""), std::string::npos);

  // In a form body %40 stands for "@". The client does not follow redirects by default, so the 303
  // and its Location can be checked directly.
  auto refused = client.Post(site + "/login", "email=demo%40fennick.test&password=wrong",
                             "application/x-www-form-urlencoded");
  EXPECT_EQ(refused->status, 303);
  EXPECT_EQ(refused->get_header_value("Location"), site + "/login?error=1");
  EXPECT_FALSE(refused->has_header("Set-Cookie"));

  auto accepted = client.Post(site + "/login", "email=demo%40fennick.test&password=demo-photos",
                              "application/x-www-form-urlencoded");
  EXPECT_EQ(accepted->status, 303);
  EXPECT_EQ(accepted->get_header_value("Location"), site + "/account");
  const std::string session = cookie_value(accepted, "fennick.session");
  EXPECT_EQ(json::parse(get("/auth/me", session)->body)["email"], kDemoPhotographer.email)
      << "the cookie is a token the API accepts";
  EXPECT_NE(cookie_value(accepted, "fennick.refresh"), "missing");

  // The session cookie is sent second, behind an unrelated one, so the page has to pick it out by
  // name and cannot take the header's start for it.
  auto account = client.Get(site + "/account", {{"Cookie", "other=1; fennick.session=" + session}});
  EXPECT_NE(account->body.find("Signed in as user demo-photographer"), std::string::npos) << account->body;
  EXPECT_NE(client.Get(site + "/account")->body.find("not signed in"), std::string::npos);

  auto out = client.Post(site + "/logout", "", "application/x-www-form-urlencoded");
  EXPECT_EQ(out->status, 303);
  // Max-Age=0 tells a browser to drop the cookie at once. get_header_value returns the first
  // header of that name, so this looks at one Set-Cookie even if several are sent.
  EXPECT_NE(out->get_header_value("Set-Cookie").find("Max-Age=0"), std::string::npos);
}

// The sign-in page hands the program's loopback redirect a code that the
// exchange takes once, for the verifier of the challenge, as the demo photographer.
TEST_F(DemoTest, TheGoogleSignInPageRedirectsToTheLoopbackWithACodeTheExchangeTakesOnce) {
  // 51 characters, within the 43 to 128 that PKCE allows for a verifier.
  const std::string verifier = "demo-verifier-0123456789-abcdefghijklmnopqrstuvwxyz";
  // The test needs no listener on this port, because the redirect is read from the answer and not
  // followed.
  const std::string redirect = "http://127.0.0.1:45123";
  // The request carries the challenge derived from the verifier, and the verifier itself appears
  // first in the exchange. The space in the state shows that it survives being encoded in the
  // request and again in the redirect.
  text::QueryPairs query = {{"client_id", "x.apps"},        {"redirect_uri", redirect},
                            {"response_type", "code"},       {"scope", "openid email profile"},
                            {"code_challenge", oauth::pkce_challenge(verifier)},
                            {"code_challenge_method", "S256"}, {"state", "st 1"}};
  auto answer = client.Get(std::string(kGoogleAuthorizePath) + "?" + text::encode_query(query));
  ASSERT_EQ(answer->status, 302);
  const std::string location = answer->get_header_value("Location");
  ASSERT_TRUE(location.starts_with(redirect + "/?")) << location;
  std::string code;
  std::string state;
  for (const auto& [key, value] : text::decode_query(location.substr(location.find('?') + 1))) {
    if (key == "code") code = value;
    if (key == "state") state = value;
  }
  EXPECT_EQ(state, "st 1");
  // Sends the same code, verifier and redirect address each time it is called, so the second call
  // differs from the first just in that the code is already used.
  auto exchange = [&] {
    return client.Post("/auth/attendee/google-desktop",
                       json{{"code", code}, {"code_verifier", verifier}, {"redirect_uri", redirect}}.dump(),
                       "application/json");
  };
  auto session = exchange();
  ASSERT_EQ(session->status, 200) << session->body;
  const std::string token = json::parse(session->body)["access_token"];
  EXPECT_EQ(json::parse(get("/auth/me", token)->body)["email"], kDemoPhotographer.email);
  EXPECT_EQ(exchange()->status, 400) << "a code is good for one exchange";
}

// Only a loopback PKCE code request is answered, so the page never sends a code elsewhere.
TEST_F(DemoTest, TheGoogleSignInPageRefusesWhatIsNotALoopbackPkceRequest) {
  // The base request from which each case below changes one parameter, so a refusal can be put
  // down to that parameter.
  const text::QueryPairs good = {{"redirect_uri", "http://127.0.0.1:45123"}, {"response_type", "code"},
                                 {"code_challenge", "chal"}, {"code_challenge_method", "S256"}, {"state", "st"}};
  const std::pair<std::string, std::string> cases[] = {
      {"redirect_uri", "https://evil.example/cb"}, {"redirect_uri", "http://127.0.0.1.evil.example:80"},
      {"redirect_uri", "http://127.0.0.1:45123?x=1"}, {"response_type", "token"},
      {"code_challenge_method", "plain"},       {"code_challenge", ""},
      {"state", ""},
  };
  for (const auto& [key, value] : cases) {
    text::QueryPairs query = good;
    for (auto& pair : query) {
      if (pair.first == key) pair.second = value;
    }
    auto answer = client.Get(std::string(kGoogleAuthorizePath) + "?" + text::encode_query(query));
    EXPECT_EQ(answer->status, 400) << key << "=" << value;
    EXPECT_FALSE(answer->has_header("Location")) << key << "=" << value;
  }
}

// With a sessions file, a refresh token of one run of the stand-in renews the
// session in the next run, once (refresh tokens rotate), as the demo needs.
TEST_F(DemoTest, RefreshTokensKeptInAFileRenewInTheNextRunOnce) {
  // The process id keeps test processes running side by side apart, and the removal clears what an
  // earlier process with the same id may have left.
  const auto file = std::filesystem::temp_directory_path() / ("standin-sessions-" + std::to_string(::getpid()) + ".json");
  std::filesystem::remove(file);
  auto run = [&](auto&& use) {
    Server next;
    install_service(next);
    // Done before start(), so the kept tokens are in place before the first request can arrive.
    ASSERT_TRUE(next.state<AuthState>().keep_refresh_tokens(file));
    next.start();
    install_demo(next);
    httplib::Client to_next("127.0.0.1", next.port());
    use(to_next);
  };
  auto refresh = [](httplib::Client& to, const std::string& token) {
    return to.Post("/auth/attendee/refresh", json{{"refresh_token", token}}.dump(), "application/json");
  };
  std::string first;
  run([&](httplib::Client& to) {
    auto session = to.Post("/auth/attendee/login",
                           json{{"email", kDemoPhotographer.email}, {"password", kDemoPhotographer.password}}.dump(),
                           "application/json");
    first = json::parse(session->body)["refresh_token"];
  });
  std::string second;
  run([&](httplib::Client& to) {
    auto renewed = refresh(to, first);
    ASSERT_EQ(renewed->status, 200) << renewed->body;
    second = json::parse(renewed->body)["refresh_token"];
    EXPECT_NE(second, first);
  });
  run([&](httplib::Client& to) {
    // The first token was used up in the previous run, so its retirement must have been kept too.
    // It is tried before the second one, which shows that the refusal leaves the second usable.
    EXPECT_EQ(refresh(to, first)->status, 401) << "a rotated token stays retired";
    EXPECT_EQ(refresh(to, second)->status, 200);
  });
  std::filesystem::remove(file);
}

// With a world file, what one run of the demo made (an event, a photo uploaded
// to it) is there in the next, new ids never repeat kept ones, and without the
// folder the demo starts afresh.
TEST_F(DemoTest, AWorldKeptInTheDemoFolderHasTheEventsAndUploadsOfTheLastRun) {
  const auto folder = std::filesystem::temp_directory_path() / ("standin-world-" + std::to_string(::getpid()));
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  const auto file = folder / "standin-world.json";
  // Set anew by each run, as the port can change. The lambdas below read it by reference and so
  // see the current run's port.
  int storage_port = 0;
  auto run = [&](auto&& use) {
    Server next;
    install_service(next);
    next.start();
    install_demo(next);
    // Attached before the sign-in and before `use`, so what a run creates comes after the file is
    // in use.
    ASSERT_TRUE(keep_demo_world(next, file));
    httplib::Client to_next("127.0.0.1", next.port());
    storage_port = next.port();
    auto session = to_next.Post("/auth/attendee/login",
                                json{{"email", kDemoPhotographer.email}, {"password", kDemoPhotographer.password}}.dump(),
                                "application/json");
    ASSERT_EQ(session->status, 200);
    to_next.set_bearer_token_auth(json::parse(session->body)["access_token"].get<std::string>());
    use(to_next);
  };
  // Gives the new event's id, or an empty string unless the answer is 201.
  auto create = [](httplib::Client& to, const std::string& name) {
    auto made = to.Post("/events", json{{"name", name}}.dump(), "application/json");
    return made && made->status == 201 ? json::parse(made->body)["event_id"].get<std::string>() : std::string();
  };
  const std::string photo = demo_jpeg(64, 48, 7);
  std::string kept_event;
  std::int64_t kept_media = 0;
  run([&](httplib::Client& to) {
    kept_event = create(to, "Dockside Gala");
    ASSERT_FALSE(kept_event.empty());
    // An upload takes three steps in this order: ask for a slot, which gives the media id and the
    // URL, put the bytes at that URL, then report completion with the size.
    auto slot = to.Post("/events/" + kept_event + "/media/upload-url?media_type=photo&extension=jpg&original_filename=a.jpg");
    ASSERT_EQ(slot->status, 200) << slot->body;
    kept_media = json::parse(slot->body)["media_id"];
    std::string url = json::parse(slot->body)["upload_url"];
    // A separate client without the bearer token, so the upload URL alone has to be enough for
    // storage. The URL is cut down to its path from "/storage/" on.
    httplib::Client storage("127.0.0.1", storage_port);
    ASSERT_EQ(storage.Put(url.substr(url.find("/storage/")), photo, "image/jpeg")->status, 200);
    auto done = to.Post("/events/" + kept_event + "/media/" + std::to_string(kept_media) +
                        "/complete?file_size=" + std::to_string(photo.size()) + "&total_count=1");
    ASSERT_EQ(done->status, 200) << done->body;
  });
  run([&](httplib::Client& to) {
    auto event = to.Get("/events/" + kept_event);
    ASSERT_EQ(event->status, 200) << "the event made in the last run is there";
    EXPECT_EQ(json::parse(event->body)["name"], "Dockside Gala");
    auto gallery = json::parse(to.Get("/events/" + kept_event + "/gallery")->body);
    // Takes the gallery either as a bare array or as an object with an "items" list.
    const json& items = gallery.is_array() ? gallery : gallery["items"];
    ASSERT_EQ(items.size(), 1u) << gallery.dump();
    EXPECT_EQ(items[0]["media_id"], kept_media);
    auto bytes = to.Get("/storage/media/" + kept_event + "/" + std::to_string(kept_media));
    ASSERT_EQ(bytes->status, 200);
    EXPECT_EQ(bytes->body, photo);
    auto mine = json::parse(to.Get("/events/my")->body)["items"];
    for (const auto& kept : mine) {
      if (!kept.contains("cover_image_url")) continue;
      // Cover URLs are absolute, so one kept from the last run would name that run's port. The
      // prefix ends in a slash, and cutting one character less than its length leaves that slash
      // as the start of the path.
      const std::string here = "http://127.0.0.1:" + std::to_string(storage_port) + "/";
      std::string cover = kept["cover_image_url"];
      ASSERT_TRUE(cover.starts_with(here)) << "a kept cover names this run's address: " << cover;
      EXPECT_EQ(to.Get(cover.substr(here.size() - 1))->status, 200) << cover;
    }
    std::string later = create(to, "Later");
    // Takes the number behind the underscore, so "evt_57" gives 57, and compares it with a media
    // id. That works because events and media are expected to draw their numbers from one
    // sequence.
    EXPECT_GT(std::stoll(later.substr(later.find('_') + 1)), kept_media) << "new ids never repeat kept ones";
  });
  // The kept file goes with its folder, and the empty folder is made again so that the next run
  // has a place to write.
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  run([&](httplib::Client& to) { EXPECT_EQ(to.Get("/events/" + kept_event)->status, 404) << "a deleted folder starts afresh"; });
  std::filesystem::remove_all(folder);
}

// Share's "Open in browser" lands on the site's join page of the event.
TEST_F(DemoTest, TheSiteShowsAJoinPageForAnEventsLinkAndSaysWhenTheEventIsGone) {
  std::string token = sign_in(kDemoPhotographer);
  auto events = json::parse(get("/events/my", token)->body)["items"];
  ASSERT_FALSE(events.empty());
  const json& event = events[0];
  std::string id = event["event_id"];
  // Sent without a token: the join page has to open for a visitor with no session.
  auto page = client.Get(std::string(kSitePrefix) + "/events/" + id + "?code=" + event["join_code"].get<std::string>());
  ASSERT_EQ(page->status, 200);
  EXPECT_EQ(page->get_header_value("Content-Type"), "text/html; charset=utf-8");
  EXPECT_NE(page->body.find("Join " + event["name"].get<std::string>()), std::string::npos) << page->body;
  EXPECT_NE(page->body.find(event["join_code"].get<std::string>()), std::string::npos);
  // An id that belongs to no event. The answer must be a page with words for a person, along with
  // the 404.
  auto gone = client.Get(std::string(kSitePrefix) + "/events/evt_0");
  EXPECT_EQ(gone->status, 404);
  EXPECT_NE(gone->body.find("no longer available"), std::string::npos) << gone->body;
}

}  // namespace
}  // namespace fennick::standin
