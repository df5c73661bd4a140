/*
 * Fills a started server with demo accounts and events and serves the bytes of their media. One
 * seed runs through all events, so each picture and file name differs. Descriptions go into
 * EventsState and bytes into DemoMedia, joined by the media id; a request looks in DemoMedia first
 * and then among completed uploads. While an event is built, EventsState's mutex is held and
 * DemoMedia's is taken inside it, so code that needs both should keep that order.
 */
#include "standin/demo.hpp"

#include <algorithm>
#include <optional>
#include <vector>

#include "standin/events_state.hpp"
#include "standin/google_page.hpp"
#include "standin/signin_routes.hpp"
#include "standin/upload_routes.hpp"

namespace fennick::standin {
namespace {

using nlohmann::json;

// One row of the demo. `photos` has to be at least 1, since add_event() takes the cover and the
// album cover from the first photo.
struct DemoEvent {
  const char* name;
  const char* date;
  const char* location;
  int photos;
  bool video;
  std::vector<const char*> guests;
};

const DemoEvent kEvents[] = {
    {"Harbour Wedding", "2025-06-14", "Old Harbour", 9, true, {"anna@guests.test", "ben@guests.test"}},
    {"Spring Marathon", "2025-04-06", "City Park", 7, false, {"runner@guests.test"}},
    {"Studio Portraits", "2025-09-20", "Studio One", 5, false, {}},
};

AuthUser user_of(const DemoAccount& account) {
  return AuthUser{std::string(account.user_id), std::string(account.role)};
}

void add_accounts(Server& server) {
  auto& signin = server.state<SigninState>();
  for (const DemoAccount* account : {&kDemoPhotographer, &kDemoGuest}) {
    signin.add_account(std::string(account->email), std::string(account->password), user_of(*account));
    signin.set_account_record(std::string(account->user_id),
                              {{"full_name", account->full_name}, {"email", account->email}, {"role", account->role}});
  }
  // Summed from the table so the profile agrees with the events: 9 + 7 + 5 = 21. The video is not
  // counted.
  int photos = 0;
  for (const auto& event : kEvents) photos += event.photos;
  signin.set_profile(std::string(kDemoPhotographer.user_id),
                     {{"studio_name", "Demo Light Studio"}, {"promotion_tier", "pro"},
                      {"total_events", std::size(kEvents)}, {"total_photos", photos}});
}

// One medium into the event and its bytes into DemoMedia.
std::int64_t add_medium(Server& server, Event& event, EventsState& state, const std::string& filename,
                        DemoMedia::Item item) {
  const std::string type = item.content_type.starts_with("video/") ? "video" : "photo";
  Medium medium{state.next_id(), filename, type, item.full.size(), false, standin_now()};
  if (type == "photo") medium.quality = quality_of(item.full);
  event.media.push_back(medium);
  auto& media = server.state<DemoMedia>();
  std::lock_guard lock(media.mutex);
  // Moved only now, because the size and quality above are read from the item.
  media.items[medium.media_id] = std::move(item);
  return medium.media_id;
}

// The first three photos of an event are a burst of near duplicates, its best
// frame the one of highest quality, so the review screen has a group to show.
void mark_burst(Event& event, const std::vector<std::int64_t>& ids) {
  // With no photos `frames` is 0 and the loop skips every medium, so ids.front() is not reached.
  const std::size_t frames = std::min<std::size_t>(3, ids.size());
  Medium* best = nullptr;
  for (Medium& m : event.media) {
    // std::find returns the end of the searched range when the id is absent, so this passes over
    // the video and any photo after the first three.
    if (std::find(ids.begin(), ids.begin() + frames, m.media_id) == ids.begin() + frames) continue;
    m.burst = ids.front();
    // The strict comparison keeps the earlier frame on a tie.
    if (!best || m.quality > best->quality) best = &m;
  }
  if (best) best->best_of_burst = true;
}

// `seed` is shared by reference and moves on once per medium. From 1, the wedding's photos use 1
// to 9 and its clip 10, so the marathon starts at 11 with DSC_1011.jpg.
void add_event(Server& server, const DemoEvent& shown, int& seed) {
  auto& state = server.state<EventsState>();
  // Held until the event is complete, so a request that takes this mutex never sees it half built;
  // create_event() and next_id() are called under it.
  std::lock_guard lock(state.mutex);
  std::string id = state.create_event(std::string(kDemoPhotographer.user_id),
                                      {{"name", shown.name}, {"event_date", shown.date}, {"location", shown.location},
                                       {"allow_participant_upload", false}});
  Event& event = state.events.at(id);
  std::vector<std::int64_t> ids;
  for (int i = 0; i < shown.photos; ++i, ++seed) {
    ids.push_back(add_medium(server, event, state, "DSC_" + std::to_string(1000 + seed) + ".jpg",
                             {demo_jpeg(1200, 800, seed), demo_jpeg(300, 200, seed), "image/jpeg"}));
  }
  if (shown.video) {
    // 24 frames at 12 a second make a clip of two seconds. Its id stays out of `ids`, which keeps
    // it from the burst, the cover and the album.
    add_medium(server, event, state, "CLIP_" + std::to_string(seed) + ".avi",
               {demo_avi(320, 240, 24, 12, seed), demo_jpeg(300, 200, seed), "video/x-msvideo"});
    ++seed;
  }
  mark_burst(event, ids);
  // The path has the shape of the route registered in install_demo(), so the cover is served like
  // any other medium.
  event.info["cover_image_url"] = server.base_url() + "/storage/media/" + id + "/" + std::to_string(ids.front());
  event.albums.push_back(Album{state.next_id(), "Highlights", "The best of the day", ids.front(),
                               std::vector<std::int64_t>(ids.begin(), ids.begin() + std::min<std::size_t>(3, ids.size()))});
  for (const char* guest : shown.guests) {
    event.participants.push_back(Member{state.next_id(), std::string(guest), std::nullopt, "approved"});
  }
}

// A medium uploaded through the program, once completed: its own bytes, which
// stand in for its thumbnail as well.
std::optional<DemoMedia::Item> uploaded_medium(Server& server, std::int64_t id) {
  auto& uploads = server.state<UploadState>();
  {
    std::lock_guard lock(uploads.mutex);
    auto it = uploads.media.find(id);
    if (it == uploads.media.end() || it->second.completions == 0) return std::nullopt;
  }
  // Called with the mutex released, between the two locked stretches.
  std::string bytes = uploads.object_bytes(id);
  std::lock_guard lock(uploads.mutex);
  return DemoMedia::Item{bytes, bytes, uploads.media.at(id).content_type};
}

// Uploads restored from an earlier run are found in DemoMedia too. Its lock ends before the upload
// lookup, so the two mutexes are never held together here.
std::optional<DemoMedia::Item> medium_bytes(Server& server, std::int64_t id) {
  {
    auto& media = server.state<DemoMedia>();
    std::lock_guard lock(media.mutex);
    if (auto it = media.items.find(id); it != media.items.end()) return it->second;
  }
  return uploaded_medium(server, id);
}

Response serve_medium(Server& server, const Request& request) {
  auto id = id_param(request, 1);
  auto item = id ? medium_bytes(server, *id) : std::nullopt;
  if (!item) return not_found("medium");
  const bool thumb = query_value(request, "size") == "thumb";
  Response response = Response::text(200, thumb ? item->thumb : item->full);
  // The item's content type describes `full`; a demo video's thumbnail is a JPEG and needs its own
  // type.
  response.content_type = thumb && item->content_type.starts_with("video/") ? "image/jpeg" : item->content_type;
  return response;
}

}  // namespace

void install_demo(Server& server) {
  add_accounts(server);
  // "Continue with Google" signs in as the demo photographer.
  install_google_page(server, user_of(kDemoPhotographer));
  int seed = 1;
  for (const auto& shown : kEvents) add_event(server, shown, seed);
  server.route("GET", "/storage/media/([^/]+)/([0-9]+)",
               [&server](const Request& request) { return serve_medium(server, request); });
}

}  // namespace fennick::standin
