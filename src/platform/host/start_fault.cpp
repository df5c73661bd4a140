/*
 * Reports a start-up failure on stderr first, then in a GTK dialog that blocks until it is closed.
 */
#include "platform/host/start_fault.hpp"

#include <gtk/gtk.h>

#include <cstdio>

namespace fennick::host {

void show_start_fault(const StartFault& fault) {
  std::fprintf(stderr, "fennick-desktop: %s %s\n", fault.headline.c_str(), fault.detail.c_str());
  // Unlike gtk_init, this returns false without a display instead of ending the program.
  if (!gtk_init_check(nullptr, nullptr)) return;
  // The "%s" keeps a percent sign in the text from being read as a format.
  GtkWidget* dialog =
      gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_CLOSE, "%s", fault.headline.c_str());
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s\n\n%s", fault.detail.c_str(),
                                           fault.advice.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), kStartFaultTitle);
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
}

}  // namespace fennick::host
