// The IPC bridge, events and plugin commands of window `main`, through a real
// web view.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <spdlog/sinks/ostream_sink.h>

#include <sstream>

#include "harness.hpp"
#include "platform/log/log.hpp"
#include "shell/command_table.hpp"
#include "shell/host_adapters.hpp"
#include "lib/dispatcher.hpp"

namespace fennick::host::testing {
namespace {

// Drives the bridge from both ends: scripts run in the page call commands, and the tests check the
// answers there and the effects on the host. The Bridge tests send calls through a real
// Dispatcher, while the BridgeRoad tests put a small handler of their own in its place to control
// what is answered, when and from which thread. An answer reaches the page as an object with ok
// and either value or error. The handler made here holds the dispatcher by reference, so the
// dispatcher must outlive the host. What happens later than the call is awaited with pump_until.
InvokeHandler with(lib::Dispatcher& dispatcher) {
  return [&dispatcher](std::string cmd, json args, std::string webview, BridgeReply reply) {
    return dispatcher.invoke_handler(
        lib::Invocation{std::move(cmd), lib::Payload{std::move(args)}, std::move(webview), nullptr, std::move(reply)});
  };
}

// Command and arguments are pasted into the script as JSON text, which JavaScript reads as
// literals, so quotes and backslashes in them need no further escaping. The result is the whole
// answer object, refusals included.
json call(Host& host, const std::string& cmd, const json& args = json::object()) {
  return run_js(host.main_view(), "return await window.call(" + json(cmd).dump() + ", " + args.dump() + ");");
}

// The order of the members matters: rig's handler refers to dispatcher, so dispatcher is built
// first and destroyed last, and host is only a reference into rig.
struct Bridge : ::testing::Test {
  lib::Dispatcher dispatcher{lib::all_commands()};
  HostRig rig{with(dispatcher)};
  Host& host = *rig.host;
  void SetUp() override {
    // Done here and not where dispatcher is declared, because the app handle needs the finished
    // host.
    dispatcher.set_app(lib::shell_app_handle(std::make_shared<lib::WindowLink>(host), host.options().data_dir));
  }
};

TEST_F(Bridge, CommandsRoundTrip) {
  json answer = call(host, "drag_preview_icon");
  ASSERT_EQ(answer["ok"], true) << answer.dump();
  EXPECT_EQ(answer["value"], (host.options().data_dir / "drag-preview.png").string());

  // Command names are matched with their case, so one wrong capital makes an unknown command.
  answer = call(host, "sign_Out");
  EXPECT_EQ(answer, (json{{"ok", false}, {"error", "Command sign_Out not found"}}));

  // This fixture hands the dispatcher no state, so a command that needs it must come back as an
  // error the page can read.
  answer = call(host, "content_hide");
  EXPECT_EQ(answer["ok"], false);
  EXPECT_NE(answer["error"].get<std::string>().find("state not managed"), std::string::npos);

  // Posts to the message handler directly, past window.call, since that would wrap the value in
  // the expected shape.
  answer = run_js(host.main_view(), "return await window.webkit.messageHandlers.fennick.postMessage(42);");
  EXPECT_EQ(answer, (json{{"ok", false}, {"error", "invalid IPC message: expected {cmd, args}"}}));
}

TEST_F(Bridge, AMessageThePageGotWrongIsNamedInShortWords) {
  struct Case {
    const char* message;
    const char* error;
  };
  // The doubled backslash leaves the escape for JavaScript to read, so the page itself builds the
  // broken text: first a high half between two letters, then a low half alone.
  const Case cases[] = {
      {"42", "invalid IPC message: expected {cmd, args}"},
      {"{cmd: 'drag_preview_icon', args: {name: 'a\\ud800b'}}",
       "invalid IPC message: a text holds half of a UTF-16 surrogate pair"},
      {"{cmd: 'drag_preview_icon', args: {name: '\\udc00'}}",
       "invalid IPC message: a text holds half of a UTF-16 surrogate pair"},
  };
  for (const auto& c : cases) {
    json answer = run_js(host.main_view(),
                         std::string("return await window.webkit.messageHandlers.fennick.postMessage(") + c.message + ");");
    EXPECT_EQ(answer, (json{{"ok", false}, {"error", c.error}})) << c.message;
  }
}

// Arguments and answers cross as JSON text both ways: small and large ones
// (which take another road back), every character that needs care in a
// script, and key order survive exactly; a large answer is handed out once.
TEST(BridgeRoad, ArgumentsAndAnswersArriveUnchanged) {
  // Answers with the arguments it was given, so one call tests both directions.
  HostRig rig{[](std::string, json args, std::string, BridgeReply reply) {
    reply(args.dump());
    return true;
  }};
  for (std::size_t size : {std::size_t{10}, std::size_t{512 << 10}, std::size_t{2 << 20}}) {
    // Holds a two-byte letter, the line separator U+2028, a character that JavaScript stores as a
    // surrogate pair, a closing script tag, a quote and a backslash. The padding then sets the
    // size.
    const std::string text = "caf\xc3\xa9 \xe2\x80\xa8 \xf0\x9f\x93\xb7 </script>\"\\" + std::string(size, 'x');
    // The page sends z before a and reports the keys in the order it received them, so a change of
    // order on the way can be seen.
    json answer = run_js(rig.host->main_view(),
                         "const r = await window.call('echo', {z: " + json(text).dump() + ", a: [1, 2.5, null, true]});"
                         " return [r.ok, Object.keys(r.value).join(','), r.value.z, r.value.a];");
    ASSERT_TRUE(answer.is_array()) << answer.dump().substr(0, 300);
    EXPECT_EQ(answer[0], true);
    EXPECT_EQ(answer[1], "a,z");  // nlohmann's tree sorts; the page keeps the text's order
    EXPECT_EQ(answer[2], text) << size;
    EXPECT_EQ(answer[3], json::parse("[1, 2.5, null, true]"));
  }
  EXPECT_FALSE(take_shelved_answer(std::string(kAnswerPath))) << "nothing waits once the page has its answers";
}

// A large answer waits only under its own unguessable path, and only until
// it is fetched: the page cannot ask for it twice, nor for anyone's by name.
TEST(BridgeRoad, ALargeAnswerIsFetchedOnceByItsOwnPath) {
  // The answer is 1048576 letters and two quotes, large enough to be left for the page to fetch.
  HostRig rig{[](std::string, json, std::string, BridgeReply reply) {
    reply(json(std::string(1 << 20, 'y')).dump());
    return true;
  }};
  // The second fetch guesses a path under the same prefix and must get a 404, while the real
  // answer has already arrived through window.call.
  json answer = run_js(rig.host->main_view(),
                       "const r = await window.call('big', {});"
                       " const again = await fetch('" + std::string(kAnswerPath) + "0');"
                       " return [r.ok, r.value.length, again.status];");
  EXPECT_EQ(answer, (json{true, 1 << 20, 404}));
  EXPECT_FALSE(take_shelved_answer("/index.html"));
}

// Whichever thread answers, and even when nobody does, the page's call settles once.
TEST(BridgeRoad, EveryCallSettlesWhicheverThreadAnswers) {
  // Declared before the rig because the handler adds to it. Each thread must be joined before the
  // vector goes, or the program is terminated.
  std::vector<std::thread> workers;
  HostRig rig{[&workers](std::string cmd, json, std::string, BridgeReply reply) {
    // The thread takes its own copy of reply, so it can still answer after the handler has
    // returned.
    if (cmd == "worker") workers.emplace_back([reply] { reply(std::string(R"({"from":"worker"})")); });
    if (cmd == "here") reply(std::string("[1]"));
    if (cmd == "fails") reply(std::unexpected(std::string("no such thing")));
    // Text that is not JSON, small and large (which the page fetches).
    if (cmd == "broken") reply(std::string(R"({"a":)"));
    if (cmd == "broken_large") reply(std::string(600 * 1024, '['));
    // For "dropped" the handler claims the call and lets reply go unused; the page must still get
    // an error and not wait forever.
    return true;  // "dropped": taken and never answered
  }};
  const std::pair<const char*, json> cases[] = {
      {"worker", {{"ok", true}, {"value", {{"from", "worker"}}}}},
      {"here", {{"ok", true}, {"value", {1}}}},
      {"fails", {{"ok", false}, {"error", "no such thing"}}},
      {"dropped", {{"ok", false}, {"error", "the call ended without an answer"}}},
      {"broken", {{"ok", false}, {"error", "the answer could not be read"}}},
      {"broken_large", {{"ok", false}, {"error", "the answer could not be read"}}},
  };
  for (const auto& [cmd, expected] : cases) {
    EXPECT_EQ(run_js(rig.host->main_view(), std::string("return await window.call('") + cmd + "');"), expected) << cmd;
  }
  for (auto& worker : workers) worker.join();
}

TEST_F(Bridge, WindowMainNeverLeavesTheAppOrigin) {
  PageServer other;
  const std::string away = other.origin() + "/index.html";
  // Two ways out are tried: a load asked for by the host, and a change of location made by the
  // page's own script.
  webkit_web_view_load_uri(host.main_view(), away.c_str());
  run_js(host.main_view(), "window.location.href = " + json(away).dump() + "; return 0;");
  // A page of the app loaded after both attempts: had either gone through, it would be gone.
  webkit_web_view_load_uri(host.main_view(), "app://localhost/index.html?after");
  ASSERT_TRUE(wait_loaded(host.main_view(), "app://localhost/index.html?after"));
  EXPECT_EQ(other.hits("/index.html"), 0);
  EXPECT_EQ(call(host, "drag_preview_icon")["ok"], true);
}

// A frame of another origin inside window main (when the page's policy lets
// it) is refused before it loads: it never reaches the bridge or the media
// origin's token.
TEST(BridgeFrames, AFrameOfAnotherOriginIsRefused) {
  // The log is caught in memory because the refusal shows there. It is installed before the rig
  // starts, and reset at the end, before this stream is destroyed.
  std::ostringstream lines;
  log::install(log::Options{"warn", false, std::make_shared<spdlog::sinks::ostream_sink_mt>(lines)});
  lib::Dispatcher dispatcher{lib::all_commands()};
  PageServer other;
  // The page's policy is opened for the other origin on purpose. Otherwise the policy could stop
  // the frame first, and the host's own refusal would go untested.
  HostRig rig{with(dispatcher), {}, nullptr, [&](AppContext& context) {
                context.csp = "default-src 'self'; script-src 'self'; frame-src " + other.origin();
              }};
  dispatcher.set_app(lib::shell_app_handle(std::make_shared<lib::WindowLink>(*rig.host), rig.host->options().data_dir));
  WebKitWebView* view = rig.host->main_view();
  run_js(view, "const frame = document.createElement('iframe'); frame.src = " +
                   json(other.origin() + "/probe.html").dump() + "; document.body.appendChild(frame); return 0;");
  // The script returns as soon as the frame is added, so the refusal has to be waited for;
  // checking the hits straight away could pass before anything was tried.
  ASSERT_TRUE(pump_until([&] { return lines.str().find("navigation of window main to " + other.origin() + " refused") != std::string::npos; }))
      << lines.str();
  EXPECT_EQ(other.hits("/probe.html"), 0);
  EXPECT_FALSE(std::filesystem::exists(rig.host->options().data_dir / "drag-preview.png"));
  // The page itself still gets through.
  EXPECT_EQ(call(*rig.host, "drag_preview_icon")["ok"], true);
  log::reset_for_tests();
}

TEST_F(Bridge, EventsReachThePageWhileItListens) {
  json id = call(host, "plugin:event|listen", {{"event", "upload://progress"}, {"target", {{"kind", "Any"}}}, {"handler", 1}});
  ASSERT_EQ(id["ok"], true) << id.dump();
  host.events().emit("import://done", {{"n", 1}});
  // Keys stay in the order they were given (the interface's contract), not the alphabet's.
  // A byte that is not UTF-8 arrives as U+FFFD rather than ending the message.
  host.events().emit("upload://progress",
                     {{"text", "caf\xc3\xa9 \xe2\x80\xa8 </script>\" \xff"}, {"in_flight", 0}});
  host.events().send_channel(7, {{"event", "Started"}});
  host.events().send_channel(7, {{"event", "Finished"}});
  ASSERT_TRUE(pump_until([&] { return run_js(host.main_view(), "return window.received.length;") == 3; }));
  json received = run_js(host.main_view(), "return window.received;");
  EXPECT_EQ(received[0], (json{{"kind", "event"}, {"event", "upload://progress"},
                               {"payload", {{"text", "caf\xc3\xa9 \xe2\x80\xa8 </script>\" \xef\xbf\xbd"}, {"in_flight", 0}}}}));
  // The comparison above ignores key order, since the parsed object sorts its keys, so the order
  // is read in the page itself.
  EXPECT_EQ(run_js(host.main_view(), "return Object.keys(window.received[0].payload).join(',');"), "text,in_flight");
  EXPECT_EQ(received[1]["message"]["event"], "Started");
  EXPECT_EQ(received[2]["message"]["event"], "Finished");

  // Listening is ended with the id that listen returned, not with the handler number 1 given to
  // it.
  ASSERT_EQ(call(host, "plugin:event|unlisten", {{"event", "upload://progress"}, {"eventId", id["value"]}})["ok"], true);
  host.events().emit("upload://progress", json::object());
  // Works as a marker: if the event sent just before were still delivered, it would take the
  // fourth place and this message would not be found there.
  host.events().send_channel(7, "last");
  ASSERT_TRUE(pump_until([&] { return run_js(host.main_view(), "return window.received.length;") == 4; }));
  EXPECT_EQ(run_js(host.main_view(), "return window.received[3].message;"), "last");
}

TEST_F(Bridge, PluginCommandsNeedTheGrant) {
  for (const char* cmd : {"plugin:window|set_title", "plugin:process|exit", "plugin:fs|read_file"}) {
    json answer = call(host, cmd, {{"title", "x"}});
    EXPECT_EQ(answer, (json{{"ok", false}, {"error", std::string(cmd) + " not allowed on window main"}}));
  }
  // The refused set_title carried the title "x", so an unchanged title shows that the refusal came
  // before any effect.
  EXPECT_STREQ(gtk_window_get_title(host.window()), "Fennick");
}

TEST_F(Bridge, OpenerLaunchesOnlyWebMailAndPhoneAddresses) {
  const char* refused[] = {"file:///etc/passwd", "fnkmedia://localhost/x", "javascript:alert(1)",
                           "ftp://example.com/", "not a url"};
  for (const char* url : refused) {
    json answer = call(host, "plugin:opener|open_url", {{"url", url}});
    EXPECT_EQ(answer, (json{{"ok", false}, {"error", std::string("Not allowed to open url ") + url}}));
  }
  EXPECT_TRUE(rig.launcher->launched.empty());

  EXPECT_EQ(call(host, "plugin:opener|open_url", {{"url", "https://fennick.app/account?x=1"}})["ok"], true);
  EXPECT_EQ(call(host, "plugin:opener|open_url", {{"url", "mailto:help@fennick.app"}})["ok"], true);
  // The address alone would be accepted; asking for a particular program to open it is what gets
  // the call refused.
  json with = call(host, "plugin:opener|open_url", {{"url", "https://fennick.app/"}, {"with", "/bin/sh"}});
  EXPECT_EQ(with["ok"], false);
  // Exactly the two accepted addresses, in order: the call with a program has added nothing.
  EXPECT_EQ(rig.launcher->launched,
            (std::vector<std::string>{"https://fennick.app/account?x=1", "mailto:help@fennick.app"}));
}

TEST(LinkRule, OnlyPrimaryClicksThatAskForANewWindowLeave) {
  struct Case {
    const char* url;
    unsigned button;
    bool new_window, ctrl, shift, alt, meta, leaves;
  };
  // After the address and button come new_window, ctrl, shift, alt, meta and the expected result.
  // Ctrl or shift counts as asking for a new window, while alt or meta keeps even such a click
  // inside. Button 2 and file addresses never leave.
  const Case cases[] = {
      {"https://fennick.app/", 1, true, false, false, false, false, true},
      {"https://fennick.app/", 1, false, true, false, false, false, true},
      {"mailto:a@b.c", 1, false, false, true, false, false, true},
      {"https://fennick.app/", 1, false, false, false, false, false, false},
      {"https://fennick.app/", 2, true, false, false, false, false, false},
      {"https://fennick.app/", 1, true, false, false, true, false, false},
      {"https://fennick.app/", 1, true, false, false, false, true, false},
      {"file:///etc/passwd", 1, true, false, false, false, false, false},
      {"tel:+441234", 1, true, false, false, false, false, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(opens_externally(c.url, c.button, c.new_window, c.ctrl, c.shift, c.alt, c.meta), c.leaves)
        << c.url << " button " << c.button;
  }
}

// Finds a visible top-level window of the given type, or null while there is none, so callers can
// poll with it. The list is freed here but the widgets in it still belong to GTK, so the result is
// borrowed and must not be freed. With several matches the last one in the list is returned.
GtkWidget* find_toplevel(GType type) {
  GtkWidget* found = nullptr;
  GList* windows = gtk_window_list_toplevels();
  for (GList* w = windows; w; w = w->next) {
    if (G_TYPE_CHECK_INSTANCE_TYPE(w->data, type) && gtk_widget_get_visible(GTK_WIDGET(w->data))) {
      found = GTK_WIDGET(w->data);
    }
  }
  g_list_free(windows);
  return found;
}

TEST_F(Bridge, FileDialogAnswersThePathOrNull) {
  std::filesystem::path picked = rig.temp.path() / "Ünïcode photo.jpg";
  { std::ofstream(picked) << "x"; }
  // The script must not await the dialog: the answer comes only after the response given further
  // down, so waiting here would never end. The answer is kept in window.answer and polled for.
  json pending = run_js(host.main_view(),
                        "window.dialog = window.call('plugin:dialog|open', {options: {directory: false, multiple: true,"
                        " filters: [{name: 'Images', extensions: ['jpg']}]}}).then(r => window.answer = r); return 1;");
  ASSERT_EQ(pending, 1);
  GtkWidget* dialog = nullptr;
  ASSERT_TRUE(pump_until([&] { return (dialog = find_toplevel(GTK_TYPE_FILE_CHOOSER_DIALOG)) != nullptr; }));
  ASSERT_TRUE(gtk_file_chooser_select_filename(GTK_FILE_CHOOSER(dialog), picked.c_str()));
  // The chooser loads the folder before the selection holds.
  ASSERT_TRUE(pump_until([&] {
    // GTK returns null while nothing is selected, and otherwise a copy that must be freed, so the
    // comparison is made before g_free.
    char* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
    bool selected = name && picked == name;
    g_free(name);
    return selected;
  }));
  gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  json answer;
  ASSERT_TRUE(pump_until([&] { return !(answer = run_js(host.main_view(), "return window.answer;")).is_null(); }));
  // With multiple set, even a single file is answered as a list.
  EXPECT_EQ(answer, (json{{"ok", true}, {"value", json::array({picked.string()})}}));

  // The earlier answer is cleared first, or the wait below would end at once with the old path.
  run_js(host.main_view(), "window.answer = null; window.call('plugin:dialog|open', {options: {directory: true}}).then(r => window.answer = r); return 1;");
  ASSERT_TRUE(pump_until([&] { return (dialog = find_toplevel(GTK_TYPE_FILE_CHOOSER_DIALOG)) != nullptr; }));
  gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
  ASSERT_TRUE(pump_until([&] { return !(answer = run_js(host.main_view(), "return window.answer;")).is_null(); }));
  // Cancelling is no error. The wait can still tell it from no answer, because the object around
  // the null value is not itself null.
  EXPECT_EQ(answer, (json{{"ok", true}, {"value", nullptr}}));

  // A wrongly typed option is refused outright, so this call can be awaited directly with nobody
  // to close a dialog.
  answer = call(host, "plugin:dialog|open", {{"options", {{"multiple", "yes"}}}});
  EXPECT_EQ(answer, (json{{"ok", false}, {"error", "dialog option multiple must be a boolean"}}));
}

TEST_F(Bridge, ConfirmIsANativeQuestion) {
  // Not awaited: the page's script thread waits in confirm() until it is answered.
  webkit_web_view_evaluate_javascript(host.main_view(), "window.confirmed = confirm('Delete it?');", -1,
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
  GtkWidget* box = nullptr;
  ASSERT_TRUE(pump_until([&] { return (box = find_toplevel(GTK_TYPE_MESSAGE_DIALOG)) != nullptr; }));
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(box)), "Fennick");
  gtk_dialog_response(GTK_DIALOG(box), GTK_RESPONSE_OK);
  // Wait for the box to go before running another script, which cannot run while confirm() still
  // holds the page.
  ASSERT_TRUE(pump_until([&] { return find_toplevel(GTK_TYPE_MESSAGE_DIALOG) == nullptr; }));
  EXPECT_EQ(run_js(host.main_view(), "return window.confirmed;"), true);
}

}  // namespace
}  // namespace fennick::host::testing
