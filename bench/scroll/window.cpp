// Scrolling the media grid of an event of 3,000 photos in the program's own
// window, driven by WebKitWebDriver against the stand-in, beside a bare
// GTK + WebKitGTK window of the same size and compositing setting showing
// the same 3,000 thumbnails as a static page. Both are scrolled by one script,
// two views an animation frame until the end, and every frame interval is
// kept; five alternating rounds, the median over the rounds of each round's
// median and 95th percentile frame. A third pass of ours scrolls a static copy
// of the grid's own markup holding every item, in the program's window, which
// splits what the virtualised grid costs from what drawing our tiles costs.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "bench_row.hpp"
#include "e2e/webdriver.hpp"
#include "platform/host/rendering.hpp"
#include "standin/demo.hpp"
#include "standin/events_state.hpp"

namespace {

using fennick::e2e::Driver;
using fennick::e2e::eventually;
using fennick::e2e::json;
namespace fs = std::filesystem;
namespace standin = fennick::standin;

constexpr int kRounds = 5;
constexpr int kItems = 3000;
constexpr int kPictures = 40;  // distinct thumbnails, reused: they decode like real ones
constexpr int kWidth = 1280, kHeight = 840;  // the program's window
constexpr const char* kEventName = "Scroll Bench";

// A script beside this file, as text.
std::string script_text(const char* path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The one scroll both sides run (scroll-to-end.js): a function expression of
// the element that ends it, answering the frame gaps.
std::string scroll_call(const std::string& last) {
  return "(" + script_text(FENNICK_SCROLL_SCRIPT) + ")(" + json(last.empty() ? json(nullptr) : json(last)).dump() +
         ").then(r => r.gaps)";
}

// The event of 3,000 photos, its thumbnails served by the stand-in; answers
// the thumbnails' addresses in the grid's order.
std::vector<std::string> add_big_event(standin::Server& service) {
  auto& state = service.state<standin::EventsState>();
  auto& bytes = service.state<standin::DemoMedia>();
  std::vector<std::string> pictures;
  for (int i = 0; i < kPictures; ++i) pictures.push_back(standin::demo_jpeg(300, 200, 500 + i));
  std::lock_guard lock(state.mutex);
  const std::string id = state.create_event(std::string(standin::kDemoPhotographer.user_id),
                                            {{"name", kEventName}, {"event_date", "2025-10-01"}, {"location", "Hall"}});
  auto& event = state.events.at(id);
  std::vector<std::string> thumbs;
  for (int i = 0; i < kItems; ++i) {
    standin::Medium medium{state.next_id(), "DSC_" + std::to_string(i) + ".jpg", "photo", 0, false,
                           standin::standin_now()};
    {
      std::lock_guard media_lock(bytes.mutex);
      const std::string& picture = pictures[i % kPictures];
      bytes.items[medium.media_id] = {picture, picture, "image/jpeg"};
    }
    thumbs.push_back(standin::medium_json(service.base_url(), id, medium).value("thumbnail", ""));
    event.media.push_back(std::move(medium));
  }
  return thumbs;
}

std::vector<double> gaps_of(const json& value) {
  std::vector<double> out;
  if (value.is_array()) {
    for (const auto& gap : value) out.push_back(gap.get<double>());
  }
  return out;
}

// ---- ours: the program, signed in, on the event's gallery ----

bool open_gallery(Driver& driver) {
  using fennick::e2e::kSubmitKey;
  if (!driver.shows("h1", "Welcome back")) return false;
  eventually([&] {
    driver.click(driver.find_xpath("//button[normalize-space()='Email']"));
    return !driver.find("input[type=email]").empty();
  });
  driver.type(driver.find("input[type=email]"), std::string(standin::kDemoPhotographer.email));
  driver.type(driver.find("input[autocomplete=current-password]"),
              std::string(standin::kDemoPhotographer.password) + kSubmitKey);
  if (!driver.shows(".tb-crumbs", "Dashboard")) return false;
  driver.click(driver.find_xpath("//nav//button[normalize-space()='Events']"));
  // The card is clicked by the page itself once the list holds it.
  return eventually([&] {
    return driver
        .script(std::string("const card = [...document.querySelectorAll('.evc')].find(c => c.textContent.includes('") +
                kEventName + "')); if (card) card.click(); done(!!document.querySelector('.mtile'));")
        .get<bool>();
  });
}

// Ours scrolls twice: first as a user does, the grid paging in as it goes;
// then, back at the top, once more over the whole grid loaded (every page in,
// every thumbnail fetched once), which tells paging apart from drawing.
struct Ours {
  std::vector<double> paging, loaded, copy;
  // Thumbnails each pass fetched: a grid that lets go of the pictures of rows it unmounts
  // fetches them all again on the second pass, which the bare page, holding all, never does.
  int paging_fetches = 0, loaded_fetches = 0;
};

// The page's own count of the thumbnails fetched since the last call; starts counting afresh.
int thumbnail_fetches(Driver& driver) {
  return driver
      .script("const n = performance.getEntriesByType('resource').filter(e => e.name.includes('size=thumb')).length;"
              "performance.clearResourceTimings(); performance.setResourceTimingBufferSize(100000); done(n);")
      .get<int>();
}

Ours scroll_ours(standin::Server& service, const fs::path& home, const std::vector<std::string>& thumbs) {
  fennick::e2e::start_flow_clock();
  for (const char* dir : {"data", "cache", "config"}) fs::create_directories(home / dir);
  const std::string base = service.base_url();
  Driver driver(home, {"FENNICK_API_BASE=" + base, "FENNICK_SITE_BASE=" + base + std::string(standin::kSitePrefix),
                       "FENNICK_UPDATER_ENDPOINT=" + base + "/desktop/latest.json"});
  if (!driver.start_session() || !open_gallery(driver)) {
    std::fprintf(stderr, "scroll window: the program did not show the gallery\n");
    return {};
  }
  driver.post("/timeouts", {{"script", 600000}});
  Ours ours;
  thumbnail_fetches(driver);
  ours.paging =
      gaps_of(driver.script(scroll_call(".mtile[data-index=\"" + std::to_string(kItems - 1) + "\"]") + ".then(done);"));
  ours.paging_fetches = thumbnail_fetches(driver);
  driver.script(
      "let s = document.querySelector('.mgrid').parentElement;"
      "while (s && !/(auto|scroll|overlay)/.test(getComputedStyle(s).overflowY)) s = s.parentElement;"
      "s.scrollTop = 0; requestAnimationFrame(() => done(true));");
  ours.loaded = gaps_of(driver.script(scroll_call("") + ".then(done);"));
  ours.loaded_fetches = thumbnail_fetches(driver);
  driver.script("(" + script_text(FENNICK_STATIC_COPY_SCRIPT) + ")(" + json(thumbs).dump() + ").then(done);");
  ours.copy = gaps_of(driver.script(scroll_call("") + ".then(done);"));
  return ours;
}

// ---- the reference: a bare window with the same thumbnails, all there ----

struct Round {
  std::vector<double>* gaps;
  GMainLoop* loop;
};

void on_done(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  auto* round = static_cast<Round*>(data);
  char* text = jsc_value_to_string(webkit_javascript_result_get_js_value(result));
  *round->gaps = gaps_of(json::parse(text, nullptr, false));
  g_free(text);
  g_main_loop_quit(round->loop);
}

std::string reference_page(const std::vector<std::string>& thumbs) {
  std::string page =
      "<!doctype html><html><head><meta charset=utf-8><style>"
      "body{margin:0}#s{height:100vh;overflow-y:auto}"
      ".mgrid{display:flex;flex-wrap:wrap;gap:8px;padding:16px}"
      ".mgrid img{height:190px;width:285px;object-fit:cover;border-radius:6px}"
      "</style></head><body><div id=s><div class=mgrid>";
  for (const auto& src : thumbs) page += "<img decoding=async alt='' src='" + src + "'>";
  page += "</div></div><script>addEventListener('load', () => " + scroll_call("") +
          ".then(g => webkit.messageHandlers.done.postMessage(JSON.stringify(g))));</script></body></html>";
  return page;
}

std::vector<double> scroll_reference(const std::string& page, const std::string& base_url) {
  std::vector<double> gaps;
  Round round{&gaps, g_main_loop_new(nullptr, FALSE)};
  WebKitUserContentManager* scripts = webkit_user_content_manager_new();
  g_signal_connect(scripts, "script-message-received::done", G_CALLBACK(on_done), &round);
  webkit_user_content_manager_register_script_message_handler(scripts, "done");
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), kWidth, kHeight);
  GtkWidget* view = webkit_web_view_new_with_user_content_manager(scripts);
  // The program's own choice, so both draw the same way.
  fennick::host::choose_compositing(WEBKIT_WEB_VIEW(view));
  gtk_container_add(GTK_CONTAINER(window), view);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), page.c_str(), (base_url + "/").c_str());
  gtk_widget_show_all(window);
  g_main_loop_run(round.loop);
  gtk_widget_destroy(window);
  g_object_unref(scripts);
  g_main_loop_unref(round.loop);
  return gaps;
}

double percentile(std::vector<double> values, double fraction) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1))];
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  standin::Server service;
  standin::install_service(service);
  service.start();
  standin::install_demo(service);
  const std::vector<std::string> thumbs = add_big_event(service);
  const std::string page = reference_page(thumbs);
  const fs::path home = fs::temp_directory_path() / ("fennick-bench-scroll-" + std::to_string(getpid()));

  // Each side's figure is the median over the rounds of that round's own median or p95, so
  // one round that the machine's load spoiled does not make the figure.
  std::map<std::string, std::vector<double>> figures;
  auto add = [&](const std::string& key, const std::vector<double>& gaps) {
    figures[key + " median"].push_back(percentile(gaps, 0.5));
    figures[key + " p95"].push_back(percentile(gaps, 0.95));
  };
  // Fewer rounds may be asked for while trying changes out; the table's figures take the default.
  const char* asked = std::getenv("FENNICK_SCROLL_ROUNDS");
  const int rounds = asked && std::atoi(asked) > 0 ? std::atoi(asked) : kRounds;
  for (int round = 0; round < rounds; ++round) {
    auto ours = scroll_ours(service, home / std::to_string(round), thumbs);
    auto bare = scroll_reference(page, service.base_url());
    std::fprintf(stderr,
                 "scroll window: round %d, %zu, %zu, %zu and %zu frames (paging, loaded, static copy, bare), "
                 "median %.1f, %.1f, %.1f and %.1f ms, p95 %.1f, %.1f, %.1f and %.1f ms; "
                 "thumbnails fetched while paging %d, loaded %d\n",
                 round, ours.paging.size(), ours.loaded.size(), ours.copy.size(), bare.size(),
                 percentile(ours.paging, 0.5), percentile(ours.loaded, 0.5), percentile(ours.copy, 0.5),
                 percentile(bare, 0.5), percentile(ours.paging, 0.95), percentile(ours.loaded, 0.95),
                 percentile(ours.copy, 0.95), percentile(bare, 0.95), ours.paging_fetches, ours.loaded_fetches);
    if (ours.paging.empty() || ours.loaded.empty() || ours.copy.empty() || bare.empty()) {
      fs::remove_all(home);
      return 1;
    }
    add("paging", ours.paging);
    add("loaded", ours.loaded);
    add("copy", ours.copy);
    add("bare", bare);
  }
  fs::remove_all(home);
  const std::string metric = "media grid scroll, 3,000 items, real window vs bare WebKit page, frame ";
  for (const std::string which : {"median", "p95"}) {
    const double bare = percentile(figures["bare " + which], 0.5);
    fennick::bench::print_row(metric + which, percentile(figures["paging " + which], 0.5), bare, "ms");
    fennick::bench::print_row(metric + which + ", all pages loaded", percentile(figures["loaded " + which], 0.5), bare,
                              "ms");
    fennick::bench::print_row(metric + which + ", static copy of our tiles", percentile(figures["copy " + which], 0.5),
                              bare, "ms");
  }
  return 0;
}
