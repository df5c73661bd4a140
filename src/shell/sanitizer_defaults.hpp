// Leak-check defaults for sanitized builds of programs that link GTK and
// WebKit: their caches live until exit and are reported as leaks. Include in
// exactly one source file of each such program.
#pragma once

extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n"
         "leak:libjavascriptcoregtk-4.1.so\n"
         "leak:libwebkit2gtk-4.1.so\n"
         "leak:libgtk-3.so\n"
         "leak:libgdk-3.so\n"
         "leak:libpango-1.0.so\n"
         "leak:libpangoft2-1.0.so\n"
         "leak:libcairo.so\n"
         "leak:libgdk_pixbuf-2.0.so\n"
         "leak:libgio-2.0.so\n"
         "leak:libharfbuzz.so\n"
         "leak:libatk-bridge-2.0.so\n"
         "leak:libatspi.so\n"
         "leak:libdbus-1.so\n"
         "leak:libglib-2.0.so\n";
}
