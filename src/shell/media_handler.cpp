#include "shell/media_handler.hpp"

#include "catalog/catalog.hpp"
#include "ingest/media_server.hpp"
#include "platform/text/encoding.hpp"

namespace fennick::lib {

namespace {

// The host writes the type and the length from the response itself; the
// other headers pass as planned.
host::MediaResponse to_response(ingest::MediaAnswer answer) {
  host::MediaResponse response{answer.status, "application/octet-stream", {}, {}, std::nullopt};
  for (auto& [name, value] : answer.headers) {
    if (text::iequals_ascii(name, "content-type")) {
      response.content_type = std::move(value);
    } else if (!text::iequals_ascii(name, "content-length")) {
      response.headers.emplace_back(std::move(name), std::move(value));
    }
  }
  return response;
}

}  // namespace

host::MediaHandler local_media_handler(std::shared_ptr<catalog::Catalog> catalog) {
  return [catalog](const host::MediaRequest& request) {
    ingest::MediaQuery query{request.webview, request.uri, {request.headers.begin(), request.headers.end()}};
    // The length comes from the opened file and the bytes are streamed from
    // that same handle, so a file swapped after the check is never read; a
    // FIFO or folder is refused at the open (404) instead of blocking. A link
    // put in a known file's place is refused too: it could point anywhere.
    std::shared_ptr<const fs::ReadFile> file;
    ingest::MediaLookup lookup;
    lookup.servable = [&](std::string_view path) { return catalog->is_servable_path(path); };
    lookup.length = [&](const std::string& path) -> std::optional<std::uint64_t> {
      auto opened = fs::ReadFile::open(path, fs::Links::Refuse);
      if (!opened) return std::nullopt;
      file = std::make_shared<const fs::ReadFile>(std::move(*opened));
      return file->size();
    };
    ingest::MediaAnswer answer = ingest::plan_media(query, lookup);
    auto window = answer.window;
    host::MediaResponse response = to_response(std::move(answer));
    if (window && !file) return host::MediaResponse{500, "text/plain", {}, {}, std::nullopt};
    if (window) response.range = host::MediaFileRange{file, window->offset, window->length};
    return response;
  };
}

}  // namespace fennick::lib
