// The two answers the program reads into records of its own rather than
// passing them through: the photographer's profile and the list of events.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/strict_json.hpp"

namespace fennick::api {

struct PhotographerProfile {
  std::optional<std::string> studio_name;
  std::uint32_t total_events = 0;  // 0 when the service gives none
  std::uint32_t total_photos = 0;
  std::optional<std::string> promotion_tier;
};

// One element of the answer of GET /events/my.
struct EventItem {
  std::string event_id;
  std::optional<std::string> name;
  std::optional<std::string> event_date;
  std::optional<std::string> created_at;
  std::optional<std::string> cover_image_url;
  bool can_upload = false;
  bool can_manage = false;
  bool allow_participant_upload = false;
};

struct EventsEnvelope {
  std::vector<EventItem> items;
};

// An event as lists show it. Its JSON form belongs to the events commands.
struct EventSummary {
  std::string id;
  std::string name;                  // the event's name, else its id
  std::optional<std::string> date;   // the event's date, else its creation time
  std::optional<std::string> cover_url;
  bool is_uploadable = false;        // any of the three upload flags

  bool operator==(const EventSummary&) const = default;
};

// One summary per item, in order; texts move over, only the fallback name is copied.
std::vector<EventSummary> summarize_event_items(std::vector<EventItem> items);

}  // namespace fennick::api

FENNICK_RECORD(fennick::api::EventItem, required("event_id", &fennick::api::EventItem::event_id),
               defaulted("name", &fennick::api::EventItem::name),
               defaulted("event_date", &fennick::api::EventItem::event_date),
               defaulted("created_at", &fennick::api::EventItem::created_at),
               defaulted("cover_image_url", &fennick::api::EventItem::cover_image_url),
               defaulted("can_upload", &fennick::api::EventItem::can_upload),
               defaulted("can_manage", &fennick::api::EventItem::can_manage),
               defaulted("allow_participant_upload", &fennick::api::EventItem::allow_participant_upload));
FENNICK_RECORD(fennick::api::EventsEnvelope, defaulted("items", &fennick::api::EventsEnvelope::items));
