// The demo world the stand-in program starts with: a photographer to sign in
// as, a guest account, three events with photos, a video, an album and guests,
// and the bytes of every medium so galleries and viewers have something to show.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "standin/server.hpp"

namespace fennick::standin {

struct DemoAccount {
  std::string_view email;
  std::string_view password;
  std::string_view user_id;
  std::string_view role;
  std::string_view full_name;
};

inline constexpr DemoAccount kDemoPhotographer{"demo@fennick.test", "demo-photos", "demo-photographer",
                                               "photographer", "Dana Demo"};
inline constexpr DemoAccount kDemoGuest{"guest@fennick.test", "demo-guest", "demo-guest", "attendee",
                                        "Gus Guest"};

// The bytes behind the demo's media URLs (server.state<DemoMedia>()).
struct DemoMedia {
  struct Item {
    std::string full, thumb;  // JPEG; a video's `full` is an MJPEG AVI
    std::string content_type;
  };
  std::mutex mutex;
  std::map<std::int64_t, Item> items;  // by media id
};

// Adds the accounts, events and media; call it after start(), as the media
// URLs carry the port. Serves GET /storage/media/{event}/{id}
// (?size=thumb for the preview) from DemoMedia, and the Google sign-in page
// (google_page.hpp) as the demo photographer.
void install_demo(Server& server);

// Generated pictures: a JPEG of `width` x `height` whose colours follow
// `seed`, and a short MJPEG AVI of such frames (played by GStreamer's avidemux).
std::string demo_jpeg(int width, int height, int seed);
std::string demo_avi(int width, int height, int frames, int fps, int seed);

}  // namespace fennick::standin
