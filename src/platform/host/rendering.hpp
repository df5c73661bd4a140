// How the web views draw: WebKit's accelerated compositing only where a GPU
// can do it.
#pragma once

#include <filesystem>

typedef struct _WebKitWebView WebKitWebView;

namespace fennick::host {

// Whether `dri` (normally /dev/dri) offers a GPU render node.
bool has_gpu_render_node(const std::filesystem::path& dri = "/dev/dri");

// Without a render node WebKit would composite on the CPU through a software
// GL (llvmpipe), which costs more than it saves: the first frame reaches the
// screen far later and every animation frame burns a core. Such a view draws
// without compositing. UI thread, before the view loads its first page.
void choose_compositing(WebKitWebView* view);

}  // namespace fennick::host
