// Native dialogs: the file and folder chooser of "plugin:dialog|open", the
// page's alert and confirm shown as message boxes, and a plain notice.
#pragma once

#include <expected>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

typedef struct _GtkWindow GtkWindow;
typedef struct _WebKitWebView WebKitWebView;

namespace fennick::host {

struct DialogFilter {
  std::string name;
  std::vector<std::string> extensions;
};

struct OpenDialogOptions {
  bool directory = false;
  bool multiple = false;
  std::vector<DialogFilter> filters;
  std::string title;
  std::string default_path;
};

// Reads the page's "options"; a malformed member is an error text.
std::expected<OpenDialogOptions, std::string> read_open_options(const nlohmann::json& options);

// Shows the chooser and answers null (cancelled), one path, or a list of
// paths when `multiple` is set. UI thread.
void open_dialog(GtkWindow* parent, const OpenDialogOptions& options,
                 std::function<void(nlohmann::json)> done);

// The page's alert and confirm become modal message boxes titled `title`.
void use_native_script_dialogs(WebKitWebView* view, std::string title);

// A plain message box of its own, for a program that has no window (a second
// copy that ends): waits until it is closed. False when no display opens.
bool show_notice(const std::string& title, const std::string& text);

}  // namespace fennick::host
