// Files dragged from another window onto window `main`: the page hears enter,
// over and drop with the files' exact paths, and the web view stays put.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <fstream>

#include "harness.hpp"
#include "support/pointer_drag.hpp"

namespace fennick::host::testing {
namespace {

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
  // Another window below window `main`, offering the file the way a file manager does.
  testkit::UriDragSource source(uri, 0, 870);
  g_free(uri);
  ASSERT_TRUE(source.shown());

  // Let go once the page has heard the drag move over it, so it hears enter, over and drop.
  ASSERT_TRUE(source.drag_to(600, 400, [&] {
    return run_js(view, "return window.received.some(m => m.event === 'drag://over');") == true;
  }));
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
}

}  // namespace
}  // namespace fennick::host::testing

namespace fennick::host::testing {
namespace {

struct Target {
  std::vector<std::string> paths;
  GdkDragAction action = GdkDragAction(0);
  bool heard = false;  // a position of the drag reached it (and GTK answered it)
};

gboolean hear_motion(GtkWidget*, GdkDragContext*, int, int, guint, gpointer user) {
  static_cast<Target*>(user)->heard = true;
  return FALSE;
}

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
  g_signal_connect(box, "drag-motion", G_CALLBACK(hear_motion), &target);
  // A second window of the desktop below window `main`.
  GtkWidget* window = testkit::show_side_window(box, 0, 870);
  ASSERT_TRUE(window);

  ASSERT_TRUE(testkit::run_xdotool({"mousemove", "600", "400", "mousedown", "1", "mousemove", "605", "405"}));
  json args = {{"item", {file.string()}},
               {"image", (std::filesystem::path(FENNICK_SOURCE_DIR) / "config/pictures/drag-preview.png").string()},
               {"options", {{"mode", "copy"}}},
               {"onEvent", "__CHANNEL__:5"}};
  EXPECT_EQ(run_js(view, "return await window.call('plugin:drag|start_drag', " + args.dump() + ");"),
            (json{{"ok", true}, {"value", nullptr}}));
  // Let go only once the window below has answered the drag: a release before
  // its answer reaches the drag cancels it.
  ASSERT_TRUE(testkit::run_xdotool({"mousemove", "300", "700"}));
  ASSERT_TRUE(testkit::hold_over_until(100, 920, [&] { return target.heard; }));
  ASSERT_TRUE(testkit::run_xdotool({"mouseup", "1"}));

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
