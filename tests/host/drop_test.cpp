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

// Runs xdotool with `steps` (real pointer events through the X server) while
// the main loop turns.
void xdotool(std::vector<std::string> steps) {
  std::vector<char*> argv{const_cast<char*>("xdotool")};
  for (auto& step : steps) argv.push_back(step.data());
  argv.push_back(nullptr);
  GPid pid = 0;
  GError* error = nullptr;
  ASSERT_TRUE(g_spawn_async(nullptr, argv.data(), nullptr,
                            GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD), nullptr, nullptr,
                            &pid, &error))
      << (error ? error->message : "");
  bool finished = false;
  g_child_watch_add(pid, [](GPid child, int, gpointer done) {
    g_spawn_close_pid(child);
    *static_cast<bool*>(done) = true;
  }, &finished);
  ASSERT_TRUE(pump_until([&] { return finished; }));
}

// A second window of the desktop below window `main`.
GtkWidget* side_window(GtkWidget* content) {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_move(GTK_WINDOW(window), 0, 870);
  gtk_window_set_default_size(GTK_WINDOW(window), 300, 120);
  gtk_container_add(GTK_CONTAINER(window), content);
  gtk_widget_show_all(window);
  EXPECT_TRUE(pump_until([&] { return gtk_widget_get_mapped(content); }));
  pump_until([] { return false; }, std::chrono::milliseconds(300));
  return window;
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

  // Another window, offering the file the way a file manager does.
  GtkWidget* box = gtk_event_box_new();
  gtk_container_add(GTK_CONTAINER(box), gtk_label_new("photo"));
  gtk_drag_source_set(box, GDK_BUTTON1_MASK, nullptr, 0, GDK_ACTION_COPY);
  gtk_drag_source_add_uri_targets(box);
  g_signal_connect(box, "drag-data-get", G_CALLBACK(give_uris), &source);
  GtkWidget* window = side_window(box);

  xdotool({"mousemove", "100", "920", "mousedown", "1", "sleep", "0.2", "mousemove", "130", "930", "sleep",
           "0.2", "mousemove", "400", "600", "sleep", "0.2", "mousemove", "600", "400", "sleep", "0.3",
           "mousemove", "610", "410", "sleep", "0.3", "mouseup", "1"});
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

namespace fennick::host::testing {
namespace {

struct Target {
  std::vector<std::string> paths;
  GdkDragAction action = GdkDragAction(0);
};

void take_uris(GtkWidget*, GdkDragContext* context, int, int, GtkSelectionData* data, guint, guint,
               gpointer user) {
  auto* target = static_cast<Target*>(user);
  char** uris = gtk_selection_data_get_uris(data);
  target->paths = paths_from_uris(uris);
  target->action = gdk_drag_context_get_selected_action(context);
  g_strfreev(uris);
}

TEST(DragOut, FilesLeaveTheWindowAsACopyAndTheChannelHearsTheEnd) {
  HostRig rig;
  auto* view = rig.host->main_view();
  auto file = rig.temp.path() / "Ünïcode photo é.jpg";
  { std::ofstream(file) << "jpeg"; }

  GtkWidget* box = gtk_event_box_new();
  gtk_container_add(GTK_CONTAINER(box), gtk_label_new("drop here"));
  Target target;
  gtk_drag_dest_set(box, GTK_DEST_DEFAULT_ALL, nullptr, 0, GDK_ACTION_COPY);
  gtk_drag_dest_add_uri_targets(box);
  g_signal_connect(box, "drag-data-received", G_CALLBACK(take_uris), &target);
  GtkWidget* window = side_window(box);

  xdotool({"mousemove", "600", "400", "mousedown", "1", "sleep", "0.1", "mousemove", "605", "405"});
  json args = {{"item", {file.string()}},
               {"image", (std::filesystem::path(FENNICK_SOURCE_DIR) / "config/pictures/drag-preview.png").string()},
               {"options", {{"mode", "copy"}}},
               {"onEvent", "__CHANNEL__:5"}};
  EXPECT_EQ(run_js(view, "return await window.call('plugin:drag|start_drag', " + args.dump() + ");"),
            (json{{"ok", true}, {"value", nullptr}}));
  xdotool({"sleep", "0.2", "mousemove", "300", "700", "sleep", "0.2", "mousemove", "100", "920", "sleep", "0.3",
           "mousemove", "110", "925", "sleep", "0.3", "mouseup", "1"});

  ASSERT_TRUE(pump_until([&] { return !target.paths.empty(); }));
  EXPECT_EQ(target.paths, std::vector<std::string>{file.string()});
  EXPECT_EQ(target.action, GDK_ACTION_COPY);
  ASSERT_TRUE(pump_until([&] { return run_js(view, "return window.received.length;") == 1; }));
  json message = run_js(view, "return window.received[0];");
  EXPECT_EQ(message["kind"], "channel");
  EXPECT_EQ(message["id"], 5);
  EXPECT_EQ(message["message"]["result"], "Dropped");
  gtk_widget_destroy(window);
}

TEST(DragOut, OnlyAbsolutePathsAreDragged) {
  HostRig rig;
  json answer = run_js(rig.host->main_view(),
                       "return await window.call('plugin:drag|start_drag', {item: ['relative/a.jpg'], image: ''});");
  EXPECT_EQ(answer, (json{{"ok", false}, {"error", "plugin:drag|start_drag takes absolute file paths"}}));
}

}  // namespace
}  // namespace fennick::host::testing
