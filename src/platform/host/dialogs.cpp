/*
 * Checks the page's chooser options and shows GTK dialogs for files, script alerts and notices.
 * The chooser and the script boxes return to the main loop at once and finish in a response
 * handler, which passes on the answer and releases what was kept alive for it. show_notice instead
 * blocks until its box is closed.
 */
#include "platform/host/dialogs.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace fennick::host {

namespace {

using nlohmann::json;

// A missing or null key leaves out untouched, so the caller's default stands; a value of another
// type is an error.
std::expected<void, std::string> read_bool(const json& options, const char* key, bool& out) {
  auto it = options.find(key);
  if (it == options.end() || it->is_null()) return {};
  if (!it->is_boolean()) return std::unexpected(std::string("dialog option ") + key + " must be a boolean");
  out = it->get<bool>();
  return {};
}

std::expected<void, std::string> read_text(const json& options, const char* key, std::string& out) {
  auto it = options.find(key);
  if (it == options.end() || it->is_null()) return {};
  if (!it->is_string()) return std::unexpected(std::string("dialog option ") + key + " must be a string");
  out = it->get<std::string>();
  return {};
}

// The list and each name in it belong to the caller, so every name is freed once JSON has its
// copy. With multiple set, a single file still comes back as a list of one; no file at all gives
// null.
json chosen(GtkFileChooser* chooser, bool multiple) {
  GSList* files = gtk_file_chooser_get_filenames(chooser);
  json paths = json::array();
  for (GSList* item = files; item; item = item->next) {
    paths.push_back(static_cast<char*>(item->data));
    g_free(item->data);
  }
  g_slist_free(files);
  if (paths.empty()) return nullptr;
  return multiple ? paths : paths[0];
}

// Made by open_dialog and deleted by on_response, so it lives exactly as long as the chooser waits
// for its answer.
struct DialogState {
  bool multiple;
  std::function<void(json)> done;
};

// Any response but accept, such as closing the chooser, answers null. The paths are read before
// the unref, which drops the reference open_dialog left to this handler.
void on_response(GtkNativeDialog* dialog, int response, gpointer data) {
  auto* state = static_cast<DialogState*>(data);
  json answer = response == GTK_RESPONSE_ACCEPT ? chosen(GTK_FILE_CHOOSER(dialog), state->multiple)
                                                 : json(nullptr);
  state->done(std::move(answer));
  delete state;
  g_object_unref(dialog);
}

void on_message_response(GtkDialog* box, int response, gpointer data) {
  auto* dialog = static_cast<WebKitScriptDialog*>(data);
  if (webkit_script_dialog_get_dialog_type(dialog) == WEBKIT_SCRIPT_DIALOG_CONFIRM) {
    // Only a confirm carries a result. Closing the box by its window frame gives a response other
    // than OK, so the page sees false.
    webkit_script_dialog_confirm_set_confirmed(dialog, response == GTK_RESPONSE_OK);
  }
  // The page's script stays halted until this close; the unref then pairs with the ref taken in
  // on_script_dialog.
  webkit_script_dialog_close(dialog);
  webkit_script_dialog_unref(dialog);
  gtk_widget_destroy(GTK_WIDGET(box));
}

gboolean on_script_dialog(WebKitWebView* view, WebKitScriptDialog* dialog, gpointer data) {
  auto type = webkit_script_dialog_get_dialog_type(dialog);
  // Returning FALSE leaves other kinds, such as prompts, to WebKit's own handling.
  if (type != WEBKIT_SCRIPT_DIALOG_ALERT && type != WEBKIT_SCRIPT_DIALOG_CONFIRM) return FALSE;
  auto* title = static_cast<std::string*>(data);
  GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(view));
  // A view outside any window is its own toplevel, hence the type check before the cast. The
  // message goes through "%s" so that a percent sign in the page's text is not read as a format.
  GtkWidget* box = gtk_message_dialog_new(
      GTK_IS_WINDOW(toplevel) ? GTK_WINDOW(toplevel) : nullptr, GTK_DIALOG_MODAL,
      type == WEBKIT_SCRIPT_DIALOG_ALERT ? GTK_MESSAGE_INFO : GTK_MESSAGE_QUESTION,
      type == WEBKIT_SCRIPT_DIALOG_ALERT ? GTK_BUTTONS_OK : GTK_BUTTONS_OK_CANCEL, "%s",
      webkit_script_dialog_get_message(dialog));
  gtk_window_set_title(GTK_WINDOW(box), title->c_str());
  // The box is answered after this handler returns, so the reference keeps the script dialog alive
  // until on_message_response.
  webkit_script_dialog_ref(dialog);
  g_signal_connect(box, "response", G_CALLBACK(on_message_response), dialog);
  gtk_widget_show(box);
  return TRUE;
}

}  // namespace

std::expected<OpenDialogOptions, std::string> read_open_options(const json& options) {
  OpenDialogOptions out;
  if (options.is_null()) return out;
  if (!options.is_object()) return std::unexpected("dialog options must be an object");
  // All four reads run before the loop starts, and the first failure in this order is reported: if
  // directory and title are both wrong, the error names directory.
  for (auto step : {read_bool(options, "directory", out.directory),
                    read_bool(options, "multiple", out.multiple),
                    read_text(options, "title", out.title),
                    read_text(options, "defaultPath", out.default_path)}) {
    if (!step) return std::unexpected(step.error());
  }
  auto filters = options.find("filters");
  if (filters == options.end() || filters->is_null()) return out;
  if (!filters->is_array()) return std::unexpected("dialog option filters must be a list");
  for (const auto& filter : *filters) {
    // The object test must come first because value() throws on anything else. The null default
    // makes a missing member fail the type test like a mistyped one.
    if (!filter.is_object() || !filter.value("name", json()).is_string() ||
        !filter.value("extensions", json()).is_array()) {
      return std::unexpected("each dialog filter needs a name and a list of extensions");
    }
    DialogFilter f{filter["name"].get<std::string>(), {}};
    for (const auto& ext : filter["extensions"]) {
      if (!ext.is_string()) return std::unexpected("dialog filter extensions must be strings");
      f.extensions.push_back(ext.get<std::string>());
    }
    out.filters.push_back(std::move(f));
  }
  return out;
}

// Returns as soon as the chooser is shown; done runs later, from on_response. The options are
// needed only during this call.
void open_dialog(GtkWindow* parent, const OpenDialogOptions& options,
                 std::function<void(json)> done) {
  auto action = options.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN;
  const char* title = options.title.empty() ? (options.directory ? "Choose a folder" : "Choose files")
                                            : options.title.c_str();
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(title, parent, action, nullptr, nullptr);
  auto* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_select_multiple(chooser, options.multiple);
  if (!options.default_path.empty()) {
    gtk_file_chooser_set_current_folder(chooser, options.default_path.c_str());
  }
  for (const auto& filter : options.filters) {
    GtkFileFilter* f = gtk_file_filter_new();
    gtk_file_filter_set_name(f, filter.name.c_str());
    for (const auto& ext : filter.extensions) {
      // Case-insensitive by spelling out both cases of each letter.
      std::string pattern = "*.";
      // For "mp4" the finished pattern is "*.[mM][pP]4"; characters other than ASCII letters are
      // kept as they are.
      for (char c : ext) {
        if (g_ascii_isalpha(c)) {
          pattern += '[';
          pattern += g_ascii_tolower(c);
          pattern += g_ascii_toupper(c);
          pattern += ']';
        } else {
          pattern += c;
        }
      }
      gtk_file_filter_add_pattern(f, pattern.c_str());
    }
    // The chooser takes over the new filter's floating reference, so there is nothing to release
    // here.
    gtk_file_chooser_add_filter(chooser, f);
  }
  auto* state = new DialogState{options.multiple, std::move(done)};
  g_signal_connect(dialog, "response", G_CALLBACK(on_response), state);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

// The title is copied to the heap because the handler outlives this call; the closure's destroy
// function frees it when the handler goes away.
void use_native_script_dialogs(WebKitWebView* view, std::string title) {
  g_signal_connect_data(view, "script-dialog", G_CALLBACK(on_script_dialog),
                        new std::string(std::move(title)),
                        [](gpointer data, GClosure*) { delete static_cast<std::string*>(data); },
                        GConnectFlags(0));
}

bool show_notice(const std::string& title, const std::string& text) {
  // GTK may not have been started yet, so this comes before any widget is made. gtk_dialog_run
  // then spins its own loop, and no main loop has to be running.
  if (!gtk_init_check(nullptr, nullptr)) return false;
  GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_INFO, GTK_BUTTONS_CLOSE, "%s",
                                             text.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
  return true;
}

}  // namespace fennick::host
