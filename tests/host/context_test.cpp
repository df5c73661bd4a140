// The built-in configuration: identity, window `main`, the policies, the
// grant of window `main`, and the malformed values that stop the start.
#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/host/assets.hpp"
#include "platform/host/context.hpp"

namespace fennick::host {
namespace {

using nlohmann::json;

// Checks the configuration and web files embedded in the program, from their raw JSON up to the
// values the host starts with. The embedded JSON is parsed here so that a test can alter one value
// and pass the result to parse_context, while generated_context is checked with the values as they
// are built in. Both give either a context or an error text, so the tests look at the result
// before reading fields. The asset tests look up embedded files by exact path, and the last test
// covers the wildcard matching on its own.
json builtin(const char* path) {
  auto file = embedded_config_file(path);
  EXPECT_TRUE(file) << path;
  return json::parse(file->view());
}

TEST(GeneratedContext, CarriesTheProgramsIdentityWindowAndPolicy) {
  auto ctx = generated_context(embedded_web_assets());
  ASSERT_TRUE(ctx) << ctx.error();
  EXPECT_EQ(ctx->product_name, "Fennick");
  EXPECT_EQ(ctx->version.text, "0.3.1");
  EXPECT_EQ(ctx->version.minor, 3u);
  EXPECT_EQ(ctx->identifier, "com.fennickapp.desktop");
  EXPECT_EQ(ctx->package_name, "fennick-desktop");
  ASSERT_EQ(ctx->windows.size(), 1u);
  // Looked up by label; the pointer belongs to the context and is valid only while `ctx` lives.
  const WindowConfig* main = ctx->window("main");
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(main->url, "index.html");
  EXPECT_EQ(main->title, "Fennick");
  EXPECT_EQ(std::tuple(main->width, main->height, main->min_width, main->min_height),
            std::tuple(1280, 840, 960, 640));
  EXPECT_TRUE(main->resizable && main->drag_drop_enabled && !main->zoom_hotkeys_enabled);
  // Compared as one string, so even a change in the order or spacing of the policy's directives
  // has to be repeated here.
  EXPECT_EQ(ctx->csp,
            "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data: "
            "blob: https:; media-src 'self' data: blob: https: fnkmedia:; font-src 'self' data:; connect-src "
            "'self' ipc: http://ipc.localhost https:; object-src 'none'; frame-src 'none'; base-uri 'self'; "
            "form-action 'none'");
  EXPECT_EQ(ctx->dev_url, "http://localhost:1420/");
  // At four bytes for an RGBA pixel this is 1024 pixels, which is 32 x 32 for a square icon.
  EXPECT_EQ(ctx->window_icon_rgba.size(), 4096u);
  ASSERT_EQ(ctx->updater.endpoints.size(), 1u);
  EXPECT_TRUE(ctx->updater.endpoints[0].starts_with("https://"));
  EXPECT_TRUE(ctx->updater.endpoints[0].ends_with("/desktop/latest.json"));
  EXPECT_EQ(ctx->updater.pubkey.size(), 152u);
  EXPECT_EQ(ctx->updater.install_mode, "passive");
  EXPECT_TRUE(ctx->assets->find("/index.html"));
}

TEST(GeneratedContext, GrantsWindowMainItsHundredAndThreeCommands) {
  auto ctx = generated_context(embedded_web_assets());
  ASSERT_TRUE(ctx);
  const auto& grant = ctx->capability;
  // The exact count makes an added grant fail here even when its name is in neither list below, so
  // widening the page's rights takes a deliberate edit.
  EXPECT_EQ(grant.commands.size(), 103u);
  for (const char* cmd : {"plugin:event|listen", "plugin:event|unlisten", "plugin:dialog|open",
                          "plugin:drag|start_drag", "plugin:opener|open_url", "plugin:updater|check",
                          "plugin:updater|download_and_install", "plugin:process|restart"}) {
    EXPECT_TRUE(grant.admits(cmd, "main", "main")) << cmd;
    // The grant is tied to the window as well as to the command: what `main` may call is refused
    // to `content`.
    EXPECT_FALSE(grant.admits(cmd, "content", "content")) << cmd;
  }
  // Near neighbours of granted commands: restarting is allowed but exiting is not, which shows
  // that a grant covers single commands and not a whole plugin.
  for (const char* cmd : {"plugin:process|exit", "plugin:window|set_title", "plugin:window|close",
                          "plugin:webview|set_webview_size", "plugin:fs|read_file"}) {
    EXPECT_FALSE(grant.admits(cmd, "main", "main")) << cmd;
  }
  EXPECT_EQ(grant.opener_allow, (std::vector<std::string>{"mailto:*", "tel:*", "http://*", "https://*"}));
}

TEST(GeneratedContext, MalformedBuiltInValuesStopTheStart) {
  std::string capability = builtin("capabilities/main.json").dump();
  // Starts from a fresh copy of the built-in file each time and replaces the one value at the JSON
  // pointer, so a refusal comes from that value and changes do not add up between calls.
  auto with = [&](const char* pointer, json value) {
    json app = builtin("app.json");
    app[json::json_pointer(pointer)] = std::move(value);
    return parse_context(app.dump(), capability, "https://u.example/desktop/latest.json", "key");
  };
  // Too few parts, too many, a leading letter, a leading zero and a part that is not a number.
  for (const char* version : {"0.3", "0.3.1.4", "v0.3.1", "0.03.1", "0.3.x"}) {
    auto ctx = with("/version", version);
    ASSERT_FALSE(ctx) << version;
    EXPECT_EQ(ctx.error(), std::string("invalid version \"") + version + "\"");
  }
  EXPECT_FALSE(with("/build/devUrl", "not a url"));
  // The accepted case also shows that the other arguments of the helper are good, so the refusals
  // above are due to the replaced value.
  EXPECT_TRUE(with("/version", "10.20.30"));

  json bad = builtin("capabilities/main.json");
  // The braces make an array with one element, which is the form the list of windows needs; the
  // space inside the name is what gets refused.
  bad["windows"] = {"main window"};
  auto ctx = parse_context(builtin("app.json").dump(), bad.dump(), "", "");
  ASSERT_FALSE(ctx);
  EXPECT_EQ(ctx.error(), "invalid window pattern \"main window\"");
  // Broken JSON has to come back as an error; an exception leaving parse_context would fail the
  // test.
  EXPECT_FALSE(parse_context("{", capability, "", ""));
}

TEST(Assets, ServeOnlyPathsInsideTheirRoot) {
  auto assets = embedded_web_assets();
  auto index = assets->find("/index.html");
  ASSERT_TRUE(index);
  EXPECT_EQ(index->mime, "text/html");
  EXPECT_NE(index->view().find("<title>Fennick</title>"), std::string::npos);
  EXPECT_EQ(assets->find("/fennick-logo.png")->mime, "image/png");
  EXPECT_TRUE(assets->find("/Sunset.png"));
  // Paths are matched as written: dot segments and double slashes are not resolved, the leading
  // slash is required, and "/" does not stand for index.html.
  for (const char* path : {"/../config/app.json", "/./index.html", "//index.html", "/", "index.html", "/missing.js"}) {
    EXPECT_FALSE(assets->find(path)) << path;
  }
  // The extension is compared without regard to case, and an unknown one gets the general binary
  // type.
  EXPECT_EQ(mime_for("/assets/index-1.JS"), "text/javascript");
  EXPECT_EQ(mime_for("/assets/index.css"), "text/css");
  EXPECT_EQ(mime_for("/data.bin"), "application/octet-stream");
}

// The names of scripts `text` refers to as "./name.js" or "assets/name.js".
std::set<std::string> scripts_named_in(std::string_view text) {
  std::set<std::string> names;
  for (std::string_view lead : {"./", "assets/"}) {
    // Continues one character after the last hit. In "./Foo-1a.js" the lead is at 0, the name runs
    // from 2 to 8, and "Foo-1a.js" is stored; the set folds repeated mentions into one.
    for (auto at = text.find(lead); at != std::string_view::npos; at = text.find(lead, at + 1)) {
      auto end = at + lead.size();
      // The cast is needed because isalnum is undefined for negative char values, which bytes
      // outside ASCII can be. A dot ends the name, so the suffix is tested separately.
      while (end < text.size() && (std::isalnum(static_cast<unsigned char>(text[end])) || text[end] == '-' ||
                                   text[end] == '_')) {
        ++end;
      }
      // An empty name is refused, so "./.js" adds nothing. At the end of the text substr gives an
      // empty string and does not throw, since `end` never passes the size.
      if (end > at + lead.size() && text.substr(end, 3) == ".js") {
        names.insert(std::string(text.substr(at + lead.size(), end + 3 - at - lead.size())));
      }
    }
  }
  return names;
}

// The page names one entry script; the screens are chunks it imports later, so
// a chunk left out of the embedded files would only show when its screen opens.
TEST(Assets, ServeEveryChunkTheEntryScriptImports) {
  auto assets = embedded_web_assets();
  auto html = std::string(assets->find("/index.html")->view());
  auto src = html.find("src=\"/assets/");
  if (src == std::string::npos) GTEST_SKIP() << "the interface is not built";
  // Steps over the five characters src=" and keeps the leading slash that the lookup requires; the
  // length then runs up to the closing quote.
  src += 5;
  auto entry = assets->find(html.substr(src, html.find('"', src) - src));
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->mime, "text/javascript");
  auto chunks = scripts_named_in(entry->view());
  // Without this check an entry script with no recognised imports would pass, because the loop
  // below would have nothing to test.
  EXPECT_FALSE(chunks.empty());
  for (const auto& chunk : chunks) {
    // The collected names carry no folder, so both spellings lead to the same place under
    // /assets/.
    auto served = assets->find("/assets/" + chunk);
    ASSERT_TRUE(served) << chunk;
    EXPECT_EQ(served->mime, "text/javascript");
    EXPECT_NE(served->view().size(), 0u);
  }
}

TEST(Glob, MatchesRunsOfAnyCharacters) {
  EXPECT_TRUE(glob_match("https://*", "https://fennick.app/a"));
  EXPECT_FALSE(glob_match("http://*", "https://fennick.app/a"));
  EXPECT_TRUE(glob_match("main", "main"));
  EXPECT_FALSE(glob_match("main", "main2"));
  EXPECT_TRUE(glob_match("*-win*", "a-window"));
  EXPECT_TRUE(glob_match("*", ""));
}

}  // namespace
}  // namespace fennick::host
