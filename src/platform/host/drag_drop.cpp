// Files dragged onto the window (reported to the page as drag events, never
// opened by the web view) and files dragged out of it.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "platform/host/host.hpp"
#include "platform/host/ui.hpp"
#include "platform/log/log.hpp"

namespace fennick::host {

namespace {

using nlohmann::json;

json position(int x, int y) { return {{"x", x}, {"y", y}}; }

// Atoms are interned, so equal names share one value and comparing them needs no string
// comparison.
bool offers_uris(GdkDragContext* context) {
  GdkAtom uri_list = gdk_atom_intern_static_string("text/uri-list");
  for (GList* t = gdk_drag_context_list_targets(context); t; t = t->next) {
    if (GDK_POINTER_TO_ATOM(t->data) == uri_list) return true;
  }
  return false;
}

}  // namespace

std::vector<std::string> paths_from_uris(char** uris) {
  std::vector<std::string> paths;
  for (char** uri = uris; uri && *uri; ++uri) {
    if (gchar* path = g_filename_from_uri(*uri, nullptr, nullptr)) {
      paths.emplace_back(path);
      g_free(path);
    }
  }
  return paths;
}

// Signal handlers for both directions, with the Host as user data. For incoming drags,
// drop_context_ marks the drag already announced to the page, and drop_paths_ holds its files
// until the drop. For outgoing drags, drag_uris_, drag_channel_ and drag_failed_ last from
// start_drag to ended.
struct DropSignals {
  static void received(GtkWidget*, GdkDragContext* context, int x, int y, GtkSelectionData* data,
                       guint, guint, gpointer user) {
    auto* host = static_cast<Host*>(user);
    // Data can arrive more than once in one drag; only the first delivery with file paths is
    // announced.
    if (host->drop_context_ == context) return;
    char** uris = gtk_selection_data_get_uris(data);
    if (!uris) return;
    auto paths = paths_from_uris(uris);
    g_strfreev(uris);
    // Leaving drop_context_ unset here keeps a drag without files, such as selected text, from
    // being reported by motion and leave.
    if (paths.empty()) return;
    host->drop_context_ = context;
    host->drop_paths_ = paths;
    host->events().emit("drag://enter", {{"paths", paths}, {"position", position(x, y)}});
  }

  static gboolean motion(GtkWidget*, GdkDragContext* context, int x, int y, guint, gpointer user) {
    auto* host = static_cast<Host*>(user);
    if (host->drop_context_ == context) host->events().emit("drag://over", {{"position", position(x, y)}});
    return FALSE;  // WebKit goes on showing the page's drag feedback
  }

  static gboolean emit_leave(gpointer user) {
    auto* host = static_cast<Host*>(user);
    // The source ends with this call, so its id is cleared first; otherwise drop would try to
    // remove a source that no longer exists.
    host->pending_leave_ = 0;
    host->drop_context_ = nullptr;
    host->drop_paths_.clear();
    host->events().emit("drag://leave", json::object());
    return G_SOURCE_REMOVE;
  }

  // GTK also sends drag-leave just before drag-drop. Deferring the event to an idle call gives
  // drop the chance to cancel it, so a drop is not reported as a leave and its paths are still
  // there.
  static void leave(GtkWidget*, GdkDragContext* context, guint, gpointer user) {
    auto* host = static_cast<Host*>(user);
    if (host->drop_context_ != context || host->pending_leave_) return;
    host->pending_leave_ = g_idle_add(emit_leave, host);
  }

  static gboolean drop(GtkWidget*, GdkDragContext* context, int x, int y, guint time, gpointer user) {
    auto* host = static_cast<Host*>(user);
    if (host->pending_leave_) {
      g_source_remove(host->pending_leave_);
      host->pending_leave_ = 0;
    }
    // A drag that was not announced and offers no URIs is left to WebKit. One that offers URIs is
    // handled here even if no paths were received, and then finishes as unsuccessful.
    if (host->drop_context_ != context && !offers_uris(context)) return FALSE;
    // The paths are taken out before the state is reset, as the event below still needs them.
    auto paths = std::move(host->drop_paths_);
    host->drop_context_ = nullptr;
    host->drop_paths_.clear();
    if (!paths.empty()) host->events().emit("drag://drop", {{"paths", paths}, {"position", position(x, y)}});
    // Handled here, so the web view never navigates to a dropped file.
    gtk_drag_finish(context, !paths.empty(), FALSE, time);
    return TRUE;
  }

  // The array only borrows the strings of drag_uris_ and must end in a null pointer. The URIs stay
  // stored until ended, as a target may ask for them repeatedly.
  static void data_get(GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint, gpointer user) {
    auto* host = static_cast<Host*>(user);
    std::vector<char*> uris;
    for (auto& uri : host->drag_uris_) uris.push_back(uri.data());
    uris.push_back(nullptr);
    gtk_selection_data_set_uris(data, uris.data());
  }

  // Only notes the failure for ended, which GTK calls afterwards; FALSE lets GTK's own failure
  // handling go on.
  static gboolean failed(GtkWidget*, GdkDragContext*, GtkDragResult, gpointer user) {
    static_cast<Host*>(user)->drag_failed_ = true;
    return FALSE;
  }

  static void ended(GtkWidget* widget, GdkDragContext*, gpointer user) {
    auto* host = static_cast<Host*>(user);
    if (host->drag_channel_) {
      int x = 0, y = 0;
      GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gtk_widget_get_display(widget)));
      // These are screen coordinates, unlike the incoming events' positions, which are relative to
      // the view.
      gdk_device_get_position(pointer, nullptr, &x, &y);
      host->events().send_channel(*host->drag_channel_,
                                  {{"result", host->drag_failed_ ? "Cancel" : "Dropped"},
                                   {"cursorPos", position(x, y)}});
    }
    host->drag_channel_.reset();
    host->drag_uris_.clear();
  }
};

// Needs main_view_ and overlay_ to exist already. The handlers keep a plain pointer to this host,
// so it must outlive their connections.
void Host::install_drop_events() {
  auto* view = GTK_WIDGET(main_view_);
  g_signal_connect(view, "drag-data-received", G_CALLBACK(DropSignals::received), this);
  g_signal_connect(view, "drag-motion", G_CALLBACK(DropSignals::motion), this);
  g_signal_connect(view, "drag-leave", G_CALLBACK(DropSignals::leave), this);
  g_signal_connect(view, "drag-drop", G_CALLBACK(DropSignals::drop), this);
  // Drags out of the window start from the overlay, whose drag signals WebKit
  // does not use.
  auto* source = GTK_WIDGET(overlay_);
  g_signal_connect(source, "drag-data-get", G_CALLBACK(DropSignals::data_get), this);
  g_signal_connect(source, "drag-failed", G_CALLBACK(DropSignals::failed), this);
  g_signal_connect(source, "drag-end", G_CALLBACK(DropSignals::ended), this);
}

// Replies exactly once on each path below. The whole file list is checked and converted before any
// member changes, so a refused call leaves the stored drag state alone.
void Host::start_drag(const json& args, BridgeReply reply) {
  auto item = args.find("item");
  if (item == args.end() || !item->is_array() || item->empty()) {
    return reply(std::unexpected(std::string("plugin:drag|start_drag needs a list of files")));
  }
  std::vector<std::string> uris;
  for (const auto& path : *item) {
    if (!path.is_string() || !g_path_is_absolute(path.get_ref<const std::string&>().c_str())) {
      return reply(std::unexpected(std::string("plugin:drag|start_drag takes absolute file paths")));
    }
    gchar* uri = g_filename_to_uri(path.get_ref<const std::string&>().c_str(), nullptr, nullptr);
    if (!uri) return reply(std::unexpected("not a file path: " + path.get<std::string>()));
    uris.emplace_back(uri);
    g_free(uri);
  }
  auto mode = args.value("options", json::object()).value("mode", json("copy"));
  // Any mode other than "move" means copy, including a missing one.
  GdkDragAction action = mode == "move" ? GDK_ACTION_MOVE : GDK_ACTION_COPY;

  // Stored before the drag begins, because the signal handlers read these members. Resetting
  // drag_failed_ keeps an earlier cancelled drag from marking this one as cancelled.
  drag_uris_ = std::move(uris);
  drag_channel_ = channel_ref(args.value("onEvent", json(nullptr)));
  drag_failed_ = false;
  GtkTargetList* targets = gtk_target_list_new(nullptr, 0);
  gtk_target_list_add_uri_targets(targets, 0);
  // With no event and -1 for both coordinates, GTK starts from the current pointer position, as a
  // drag with button 1.
  GdkDragContext* context = gtk_drag_begin_with_coordinates(GTK_WIDGET(overlay_), targets, action,
                                                            1, nullptr, -1, -1);
  gtk_target_list_unref(targets);
  if (!context) {
    // No drag-end follows a drag that never began, so the state is cleared here.
    drag_uris_.clear();
    drag_channel_.reset();
    return reply(std::unexpected(std::string("the drag could not start")));
  }
  if (auto image = args.find("image"); image != args.end() && image->is_string()) {
    // The image is fitted into 128x128 with its proportions kept, so 512x256 becomes 128x64. If it
    // cannot be loaded, the drag goes on with GTK's default icon.
    if (GdkPixbuf* icon = gdk_pixbuf_new_from_file_at_size(image->get_ref<const std::string&>().c_str(),
                                                             128, 128, nullptr)) {
      gtk_drag_set_icon_pixbuf(context, icon, 0, 0);
      g_object_unref(icon);
    }
  }
  // This says only that the drag has begun; the outcome follows from ended, through the channel if
  // the page gave one.
  reply(std::string("null"));
}

}  // namespace fennick::host
