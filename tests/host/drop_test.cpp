// Files dragged from another window onto window `main`: the page hears enter,
// over and drop with the files' exact paths, and the web view stays put.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <fstream>

#include "harness.hpp"

namespace fennick::host::testing {
namespace {

struct Source {
  std::string uri;
};

void give_uris(GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint, gpointer user) {
  auto* source = static_cast<Source*>(user);
  char* uris[] = {source->uri.data(), nullptr};
  gtk_selection_data_set_uris(data, uris);
}

TEST(Drop, FilesFromAnotherWindowArriveAsDragEventsWithTheirPaths) {
  HostRig rig;
  auto* view = rig.host->main_view();
  for (const char* event : {"drag://enter", "drag://over", "drag://drop", "drag://leave"}) {
    json id = run_js(view, std::string("return await window.call('plugin:event|listen', {event: '") + event +
                               "', target: {kind: 'Any'}, handler: 1});");
    ASSERT_EQ(id["ok"], true);
  }

  auto file = rig.temp.path() / "Shoot day 1" / "Ünïcode photo é.jpg";
  std::filesystem::create_directories(file.parent_path());
  { std::ofstream(file) << "jpeg"; }
  gchar* uri = g_filename_to_uri(file.c_str(), nullptr, nullptr);
  Source source{uri};
  g_free(uri);

  // Another window below window `main`, offering the file the way a file manager does.
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_move(GTK_WINDOW(window), 0, 870);
  gtk_window_set_default_size(GTK_WINDOW(window), 300, 120);
  GtkWidget* box = gtk_event_box_new();
  gtk_container_add(GTK_CONTAINER(box), gtk_label_new("photo"));
  gtk_container_add(GTK_CONTAINER(window), box);
  gtk_drag_source_set(box, GDK_BUTTON1_MASK, nullptr, 0, GDK_ACTION_COPY);
  gtk_drag_source_add_uri_targets(box);
  g_signal_connect(box, "drag-data-get", G_CALLBACK(give_uris), &source);
  gtk_widget_show_all(window);
  ASSERT_TRUE(pump_until([&] { return gtk_widget_get_mapped(box); }));
  pump_until([] { return false; }, std::chrono::milliseconds(300));

  const char* argv[] = {"xdotool", "mousemove", "100", "920", "mousedown", "1", "sleep", "0.2",
                        "mousemove", "130", "930", "sleep", "0.2", "mousemove", "400", "600", "sleep", "0.2",
                        "mousemove", "600", "400", "sleep", "0.3", "mousemove", "610", "410", "sleep", "0.3",
                        "mouseup", "1", nullptr};
  GPid pid = 0;
  GError* error = nullptr;
  ASSERT_TRUE(g_spawn_async(nullptr, const_cast<char**>(argv), nullptr,
                            GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD), nullptr, nullptr,
                            &pid, &error))
      << (error ? error->message : "");
  bool finished = false;
  g_child_watch_add(pid, [](GPid child, int, gpointer done) {
    g_spawn_close_pid(child);
    *static_cast<bool*>(done) = true;
  }, &finished);
  ASSERT_TRUE(pump_until([&] { return finished; }));
  ASSERT_TRUE(pump_until([&] {
    return run_js(view, "return window.received.some(m => m.event === 'drag://drop');") == true;
  }));

  json received = run_js(view, "return window.received.map(m => [m.event, m.payload]);");
  std::vector<std::string> order;
  for (const auto& m : received) {
    if (order.empty() || order.back() != m[0]) order.push_back(m[0]);
  }
  EXPECT_EQ(order, (std::vector<std::string>{"drag://enter", "drag://over", "drag://drop"})) << received.dump();
  json paths = json::array({file.string()});
  EXPECT_EQ(received.front()[1]["paths"], paths);
  EXPECT_EQ(received.back()[1]["paths"], paths);
  EXPECT_TRUE(received.back()[1]["position"].contains("x"));
  EXPECT_EQ(json(webkit_web_view_get_uri(view)), "app://localhost/index.html");
  gtk_widget_destroy(window);
}

}  // namespace
}  // namespace fennick::host::testing
