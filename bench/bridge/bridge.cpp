// The bridge between the page and the program, timed from the page in a real
// window (run under Xvfb), each figure beside the cheapest road WebKitGTK
// offers for the same work:
// - answers of 1 KiB, 1 MiB and 16 MiB of JSON through a command, against a
//   fetch of the same bytes from the app scheme parsed with JSON.parse;
// - `stage_paths` of an empty folder and of 1,000 / 10,000 / 100,000 files
//   from the page, against `find` with the same filters, and the cost of one
//   more file on each side between those sizes;
// - `stage_paths` + `staged_add` of 10,000 and 100,000 files, as the Upload
//   screen stages a card, against `find`;
// - a small command's round trip (answered on the UI thread and on the
//   worker pool, and by the bridge alone), against a bare message handler that
//   answers at once with the same reply to the same message, read by the page
//   the same way; beside them what the relay into the handler's own script
//   world costs, and what carrying a command and its reply costs a bare
//   handler over answering a number.
// Ours and the reference alternate; medians of five rounds after a warm-up.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "bench_process.hpp"
#include "bench_row.hpp"
#include "core/strict_json.hpp"
#include "ingest/scan.hpp"
#include "ingest/staging.hpp"
#include "catalog/catalog.hpp"
#include "lib/app_state.hpp"
#include "lib/dispatcher.hpp"
#include "shell/command_table.hpp"
#include "platform/host/assets.hpp"
#include "platform/host/bridge.hpp"
#include "platform/host/context.hpp"
#include "platform/host/host.hpp"
#include "platform/host/ui.hpp"

extern char** environ;

using fennick::bench::median_of;
using fennick::bench::run_quietly;

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using fennick::lib::AnswerJson;

constexpr int kRounds = 5;
constexpr int kSmallCalls = 200;  // per sample of the small round trip

// The page: `call` does what the interface's invoke does with a reply.
constexpr const char* kPage = R"html(<!doctype html>
<html lang="en"><head><meta charset="UTF-8"><title>bench</title><script src="/bench.js"></script></head>
<body>bridge bench</body></html>)html";

constexpr const char* kPageScript = R"js(
window.call = async (cmd, args) => {
  const reply = await window.webkit.messageHandlers.fennick.postMessage({ cmd, args });
  if (!reply.ok) throw new Error(reply.error);
  return reply.value;
};
)js";

// `call` does the same as the bench page's: the message goes over as JSON text
// and the reply comes back as JSON text, the cheapest way a bare handler takes
// and gives them (an object message costs the page a structured clone).
constexpr const char* kBarePage = R"html(<!doctype html>
<html lang="en"><head><meta charset="UTF-8"><title>bare</title><script>
window.call = async (cmd, args, handler = "bare") => {
  const reply = JSON.parse(await window.webkit.messageHandlers[handler].postMessage(JSON.stringify({ cmd, args })));
  if (!reply.ok) throw new Error(reply.error);
  return reply.value;
};
</script></head><body>bare handler</body></html>)html";

// What the bridge answers for a command whose value is `true`, written by the
// bridge's own reply writer so the reference can never answer differently.
const char* small_reply() {
  static const std::string text = fennick::host::reply_json(std::string("true"));
  return text.c_str();
}

// Records like stage_paths answers, `bytes` of JSON text or a little more.
AnswerJson records_of(std::size_t bytes) {
  AnswerJson out = AnswerJson::array();
  std::size_t size = 2;
  for (int i = 0; size < bytes; ++i) {
    AnswerJson row = {{"path", "/media/card/DCIM/100CANON/IMG_" + std::to_string(i) + ".jpg"},
                      {"name", "IMG_" + std::to_string(i) + ".jpg"},
                      {"ext", "jpg"},
                      {"sizeBytes", 4'000'000 + i},
                      {"mediaType", "photo"}};
    size += row.dump().size() + 1;
    out.push_back(std::move(row));
  }
  return out;
}

struct Blobs {
  std::map<std::string, std::shared_ptr<const AnswerJson>> by_name;
};

std::vector<fennick::lib::Command> bench_commands(std::shared_ptr<Blobs> blobs) {
  using fennick::lib::Answer;
  using fennick::lib::CallContext;
  using fennick::lib::Mode;
  auto blob = [blobs](const CallContext& call) -> Answer {
    const auto& args = std::get<fennick::lib::Json>(call.payload);
    return *blobs->by_name.at(args.at("name").get<std::string>());
  };
  auto small = [](const CallContext&) -> Answer { return AnswerJson{{"done", true}}; };
  return {{"bench_blob", {"name"}, Mode::Async, blob},
          {"bench_small_sync", {}, Mode::Sync, small},
          {"bench_small_async", {}, Mode::Async, small}};
}

struct Script {
  bool done = false;
  std::string text;
};

void on_script(GObject* source, GAsyncResult* result, gpointer data) {
  auto* out = static_cast<Script*>(data);
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
  if (error) {
    out->text = std::string("error: ") + error->message;
    g_error_free(error);
  } else {
    char* text = jsc_value_to_json(value, 0);
    out->text = text ? text : "null";
    g_free(text);
    g_object_unref(value);
  }
  out->done = true;
}

void pump_until(const std::function<bool()>& done) {
  while (!done()) g_main_context_iteration(nullptr, TRUE);
}

// Runs `body` as an async function in the page; its answer as JSON.
// `world`: the script world to run in, the page's own when null.
json run_js(WebKitWebView* view, const std::string& body, const char* world = nullptr) {
  Script script;
  webkit_web_view_call_async_javascript_function(view, body.c_str(), -1, nullptr, world, nullptr, nullptr,
                                                 on_script, &script);
  pump_until([&] { return script.done; });
  auto value = json::parse(script.text, nullptr, false);
  if (!value.is_number()) {
    std::fprintf(stderr, "bridge: script failed: %s\n", script.text.substr(0, 300).c_str());
    std::exit(1);
  }
  return value;
}

// Milliseconds the page spends on `work`, an expression it awaits.
double page_ms(WebKitWebView* view, const std::string& work, const char* world = nullptr) {
  return run_js(view, "const t0 = performance.now(); " + work + "; return performance.now() - t0;", world)
      .get<double>();
}

double process_ms(const std::vector<std::string>& command) {
  const auto start = std::chrono::steady_clock::now();
  if (!run_quietly(command)) {
    std::fprintf(stderr, "bridge: %s failed\n", command[0].c_str());
    std::exit(1);
  }
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// `files` files in folders of 1,000: photos, raw files, videos, and sidecars
// and text files that staging leaves out.
void make_tree(const fs::path& root, int files) {
  static const char* kinds[] = {"jpg", "JPG", "jpg", "CR3", "jpg", "mp4", "xmp", "jpg", "NEF", "txt"};
  for (int i = 0; i < files; ++i) {
    fs::path folder = root / ("card" + std::to_string(i / 1000));
    if (i % 1000 == 0) fs::create_directories(folder);
    std::ofstream(folder / ("IMG_" + std::to_string(i) + "." + kinds[i % 10])) << 'x';
  }
}

// find with the filters staging applies, printing what a staged row holds.
std::vector<std::string> find_command(const fs::path& root) {
  static const char* kExtensions[] = {"jpg", "jpeg", "png", "mp4", "mov", "m4v", "cr3", "cr2", "nef",
                                      "arw", "dng", "raf", "orf", "rw2", "pef", "srw", "3fr"};
  std::vector<std::string> find = {"find", root.string(), "-type", "f", "("};
  for (const char* ext : kExtensions) {
    if (find.back() != "(") find.push_back("-o");
    find.insert(find.end(), {"-iname", std::string("*.") + ext});
  }
  find.insert(find.end(), {")", "-printf", "%p %f %s\\n"});
  return find;
}

struct Pair {
  std::vector<double> ours, reference;
  void print(const std::string& metric, const char* unit = "ms") const {
    fennick::bench::print_row(metric, median_of(ours), median_of(reference), unit);
  }
};

// A bare message handler: answers at once, with the reply text when
// `data` is non-null, else with the number 1.
gboolean answer_at_once(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
  JSCContext* context = jsc_value_get_context(value);
  JSCValue* answer = data ? jsc_value_new_string(context, static_cast<const char*>(data))
                          : jsc_value_new_number(context, 1);
  webkit_script_message_reply_return_value(reply, answer);
  g_object_unref(answer);
  return TRUE;
}

// A call the threaded bare handler answers from the main loop.
struct ThreadedCall {
  WebKitScriptMessageReply* reply;
  JSCContext* context;
};

gboolean answer_on_ui(gpointer data) {
  auto* call = static_cast<ThreadedCall*>(data);
  JSCValue* answer = jsc_value_new_string(call->context, small_reply());
  webkit_script_message_reply_return_value(call->reply, answer);
  g_object_unref(answer);
  webkit_script_message_reply_unref(call->reply);
  g_object_unref(call->context);
  delete call;
  return G_SOURCE_REMOVE;
}

// The least a handler pays to answer from another thread, as a command that
// may block must: a thread of a pool takes the call and hands the answer back
// to the main loop.
gboolean answer_from_thread(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer) {
  static GThreadPool* pool = g_thread_pool_new(
      [](gpointer call, gpointer) { g_main_context_invoke(nullptr, answer_on_ui, call); }, nullptr, 2, FALSE, nullptr);
  auto* call = new ThreadedCall{webkit_script_message_reply_ref(reply),
                                JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)))};
  g_thread_pool_push(pool, call, nullptr);
  return TRUE;
}

void add_bare_handler(WebKitUserContentManager* manager, const char* name, GCallback handler, const char* reply) {
  const std::string signal = std::string("script-message-with-reply-received::") + name;
  g_signal_connect(manager, signal.c_str(), handler, const_cast<char*>(reply));
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, name, nullptr);
}

// A plain web view in its own window with message handlers that answer at
// once: the least a round trip from a page can cost. "bare" answers a
// command as the bridge does, "number" a bare number, "threaded" as "bare"
// but from another thread.
WebKitWebView* bare_view() {
  auto* view = WEBKIT_WEB_VIEW(webkit_web_view_new());
  auto* manager = webkit_web_view_get_user_content_manager(view);
  add_bare_handler(manager, "bare", G_CALLBACK(answer_at_once), small_reply());
  add_bare_handler(manager, "number", G_CALLBACK(answer_at_once), nullptr);
  add_bare_handler(manager, "threaded", G_CALLBACK(answer_from_thread), nullptr);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  gtk_widget_show_all(window);
  webkit_web_view_load_html(view, kBarePage, "http://localhost/");
  pump_until([&] { return !webkit_web_view_is_loading(view) && webkit_web_view_get_uri(view); });
  return view;
}

void bench_answers(WebKitWebView* view, const fs::path& pages, Blobs& blobs) {
  const std::vector<std::pair<std::string, std::size_t>> sizes = {
      {"1 KiB", 1024}, {"1 MiB", 1 << 20}, {"16 MiB", 16 << 20}};
  for (const auto& [label, bytes] : sizes) {
    auto name = "blob-" + std::to_string(bytes) + ".json";
    auto tree = std::make_shared<const AnswerJson>(records_of(bytes));
    std::ofstream(pages / name) << tree->dump();
    blobs.by_name[name] = tree;
  }
  for (const auto& [label, bytes] : sizes) {
    const std::string name = "blob-" + std::to_string(bytes) + ".json";
    const std::string ours = "await window.call('bench_blob', {name: '" + name + "'})";
    const std::string reference = "JSON.parse(await (await fetch('/" + name + "')).text())";
    // Small answers are timed over many calls, so the clock's grain is no factor.
    const int repeat = bytes < 4096 ? 200 : 1;
    auto loop = [&](const std::string& one) {
      return "for (let i = 0; i < " + std::to_string(repeat) + "; ++i) " + one;
    };
    Pair pair;
    for (int round = -1; round < kRounds; ++round) {
      double a = page_ms(view, loop(ours)) / repeat;
      double b = page_ms(view, loop(reference)) / repeat;
      if (round < 0) continue;
      pair.ours.push_back(a);
      pair.reference.push_back(b);
    }
    pair.print("answer of " + label + " from the page (fetch + JSON.parse)");
  }
}

// The cost of one more file on each side, from the medians of two tree sizes:
// find's start-up is in every plain ratio, less the larger the tree, so this
// says whether our cost per file is flat beside find's.
void print_marginal(const std::map<int, std::pair<double, double>>& medians, int from, int to) {
  const auto& [ours_from, find_from] = medians.at(from);
  const auto& [ours_to, find_to] = medians.at(to);
  const double files = to - from;
  char metric[96];
  std::snprintf(metric, sizeof metric, "stage_paths per file, %d to %d files (find)", from, to);
  fennick::bench::print_row(metric, (ours_to - ours_from) * 1000 / files, (find_to - find_from) * 1000 / files, "us");
}

void bench_staging(WebKitWebView* view, const fs::path& dir) {
  std::map<int, std::pair<double, double>> medians;
  // An empty folder first: what each side costs before its first file (for
  // find, starting a process), which weighs most in the smallest tree's ratio.
  for (int files : {0, 1'000, 10'000, 100'000}) {
    const fs::path root = dir / ("tree-" + std::to_string(files));
    fs::create_directories(root);
    make_tree(root, files);
    const auto find = find_command(root);
    const std::string ours = "await window.call('stage_paths', {paths: [" + json(root.string()).dump() + "]})";
    Pair pair;
    for (int round = -1; round < kRounds; ++round) {
      double a = page_ms(view, ours);
      double b = process_ms(find);
      if (round < 0) continue;
      pair.ours.push_back(a);
      pair.reference.push_back(b);
    }
    char metric[96];
    std::snprintf(metric, sizeof metric, "stage_paths of %d files from the page (find)", files);
    pair.print(metric);
    medians[files] = {median_of(pair.ours), median_of(pair.reference)};
    fs::remove_all(root);
  }
  print_marginal(medians, 1'000, 10'000);
  print_marginal(medians, 10'000, 100'000);
}

// Staging as the Upload screen runs it: the files found by `stage_paths` go
// straight back in `staged_add` for an event, against `find` printing the
// same. The event's list is emptied (untimed) before every round, so each
// round stages a card afresh.
void bench_stage_and_add(WebKitWebView* view, const fs::path& dir, fennick::catalog::Catalog& catalog) {
  for (int files : {10'000, 100'000}) {
    const fs::path root = dir / ("card-" + std::to_string(files));
    fs::create_directories(root);
    make_tree(root, files);
    const auto find = find_command(root);
    const std::string ours = "await window.call('staged_add', {eventId: 'ev-bench', eventName: 'Bench', files: "
                             "await window.call('stage_paths', {paths: [" + json(root.string()).dump() +
                             "]}), albumId: null, albumName: null})";
    Pair pair;
    for (int round = -1; round < kRounds; ++round) {
      if (!catalog.clear_staged("ev-bench", std::nullopt)) std::exit(1);
      double a = page_ms(view, ours);
      double b = process_ms(find);
      if (round < 0) continue;
      pair.ours.push_back(a);
      pair.reference.push_back(b);
    }
    if (catalog.list_staged("ev-bench")->size() * 10 != static_cast<std::size_t>(files) * 8) {
      std::fprintf(stderr, "bridge: staged_add kept %zu rows of %d files\n", catalog.list_staged("ev-bench")->size(),
                   files);
      std::exit(1);
    }
    char metric[96];
    std::snprintf(metric, sizeof metric, "stage_paths + staged_add of %d files from the page (find)", files);
    pair.print(metric);
    fs::remove_all(root);
  }
}

// The staging answer's text for 100,000 rows as the command writes it,
// beside the road it replaced: a tree of the rows written out by the library.
void bench_answer_text() {
  std::vector<fennick::catalog::StagedFile> rows;
  for (int i = 0; i < 100'000; ++i) {
    rows.push_back({"/media/card/DCIM/100CANON/IMG_" + std::to_string(i) + ".jpg", "IMG_" + std::to_string(i) + ".jpg",
                    "jpg", 4'000'000u + i, "photo", std::nullopt});
  }
  auto ms = [](const auto& work) {
    const auto start = std::chrono::steady_clock::now();
    if (work().size() < 2) std::exit(1);
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  };
  Pair pair;
  for (int round = -1; round < kRounds; ++round) {
    double a = ms([&] { return fennick::ingest::staged_files_text(rows); });
    double b = ms([&] { return fennick::core::json::write_value(rows).dump(-1, ' ', false, AnswerJson::error_handler_t::replace); });
    if (round < 0) continue;
    pair.ours.push_back(a);
    pair.reference.push_back(b);
  }
  pair.print("stage_paths answer text of 100000 rows (tree, then text)");
}

// One kind of small round trip: `body` runs `kSmallCalls` times in `world`
// of `view`, awaited one after another.
struct SmallKind {
  WebKitWebView* view;
  const char* world;
  std::string body;
  std::string metric;
};

double small_us(const SmallKind& kind) {
  const std::string loop = "for (let i = 0; i < " + std::to_string(kSmallCalls) + "; ++i) { " + kind.body + " }";
  return page_ms(kind.view, loop, kind.world) * 1000 / kSmallCalls;
}

void bench_small(WebKitWebView* view, WebKitWebView* bare) {
  const std::string small_message = json(json{{"cmd", "bench_bridge_only"}, {"args", json::object()}}.dump()).dump();
  const std::vector<SmallKind> kinds = {
      {view, nullptr, "await window.call('bench_bridge_only', {});", "the bridge alone"},
      {view, nullptr, "await window.call('bench_small_sync', {});", "sync command"},
      {view, nullptr, "await window.call('bench_small_async', {});", "async command"},
      // The relay between the page and the handler's world left out: what
      // keeping the handler from every other frame costs is the difference.
      {view, fennick::host::kBridgeWorld,
       "if (!JSON.parse(await window.webkit.messageHandlers.fennick.postMessage(" + small_message + ")).ok) throw 1;",
       "the bridge alone from the handler's own world"},
  };
  const std::size_t async = 2;  // the async command's place in `kinds`
  const SmallKind reference{bare, nullptr, "await window.call('bench_bridge_only', {});", ""};
  // What the reference pays for carrying a command and its reply.
  const SmallKind number{bare, nullptr, "await window.webkit.messageHandlers.number.postMessage(1);", ""};
  // An async command runs off the UI thread: beside it, a bare handler that
  // answers from another thread too.
  const SmallKind threaded{bare, nullptr, "await window.call('bench_small_async', {}, 'threaded');", ""};
  // The figures are small and the machine may be busy: more, shorter rounds,
  // and every round takes each kind beside a run of the reference in turn, so
  // a change of load falls on all rows alike. The reference does the same
  // work beside each kind, so every row is read against all its samples: a
  // row of its own would differ from the next by the noise of a few samples.
  std::vector<std::vector<double>> ours(kinds.size());
  std::vector<double> bare_samples, number_samples, threaded_samples;
  for (int round = -1; round < 4 * kRounds; ++round) {
    for (std::size_t kind = 0; kind < kinds.size(); ++kind) {
      double a = small_us(kinds[kind]);
      double b = small_us(reference);
      if (round < 0) continue;
      ours[kind].push_back(a);
      bare_samples.push_back(b);
    }
    // Each after the round's own samples of what it is read against.
    double c = small_us(number);
    double e = small_us(threaded);
    if (round < 0) continue;
    number_samples.push_back(c);
    threaded_samples.push_back(e);
  }
  for (std::size_t kind = 0; kind < kinds.size(); ++kind) {
    Pair{ours[kind], bare_samples}.print("IPC round trip, " + kinds[kind].metric + " (bare message handler)", "us");
  }
  Pair{ours[async], threaded_samples}.print("IPC round trip, async command (bare handler answering from a thread)",
                                             "us");
  Pair{bare_samples, number_samples}.print("IPC round trip, bare handler: a command and its reply (a number)", "us");
}

}  // namespace

int main(int argc, char** argv) {
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "bridge: no display (run under xvfb-run)\n");
    return 1;
  }
  fennick::host::set_ui_thread();
  const fs::path dir = fs::temp_directory_path() / ("fennick-bench-bridge-" + std::to_string(getpid()));
  const fs::path pages = dir / "pages";
  fs::create_directories(pages);
  std::ofstream(pages / "index.html") << kPage;
  std::ofstream(pages / "bench.js") << kPageScript;

  auto blobs = std::make_shared<Blobs>();
  auto commands = fennick::lib::all_commands();
  for (auto& command : bench_commands(blobs)) commands.push_back(std::move(command));
  fennick::lib::Dispatcher dispatcher(std::move(commands));
  // The staging list lives in a catalog of its own, as the program's does.
  auto state = std::make_shared<fennick::lib::AppState>();
  fs::create_directories(dir / "data");
  state->catalog = *fennick::catalog::open_catalog(dir / "data" / "catalog.sqlite");
  dispatcher.manage(state);

  auto context = fennick::host::generated_context(fennick::host::folder_assets(pages));
  if (!context) {
    std::fprintf(stderr, "bridge: %s\n", context.error().c_str());
    return 1;
  }
  fennick::host::HostOptions options;
  options.context = std::make_shared<const fennick::host::AppContext>(std::move(*context));
  options.data_dir = dir / "data";
  options.cache_dir = dir / "cache";
  options.invoke = [&dispatcher](std::string cmd, json args, std::string webview, fennick::host::BridgeReply reply) {
    // Answered before the dispatcher: what the road between page and program costs.
    if (cmd == "bench_bridge_only") {
      reply("true");
      return true;
    }
    return dispatcher.invoke_handler(fennick::lib::Invocation{
        std::move(cmd), fennick::lib::Payload{std::move(args)}, std::move(webview), nullptr, std::move(reply)});
  };
  auto host = std::make_unique<fennick::host::Host>(std::move(options));
  host->open_main_window();
  WebKitWebView* view = host->main_view();
  pump_until([&] {
    const char* uri = webkit_web_view_get_uri(view);
    return uri && std::string(uri).starts_with("app://localhost/") && !webkit_web_view_is_loading(view);
  });
  WebKitWebView* bare = bare_view();

  const std::string only = argc > 1 ? argv[1] : "";
  if (only.empty() || only == "small") bench_small(view, bare);
  if (only.empty() || only == "answers") bench_answers(view, pages, *blobs);
  if (only.empty() || only == "staging") {
    bench_answer_text();
    bench_staging(view, dir);
  }
  if (only.empty() || only == "staging" || only == "stage_add") bench_stage_and_add(view, dir, *state->catalog);
  host.reset();
  fs::remove_all(dir);
  return 0;
}
