// The account summary of the interface's shell: name, plan and counts from the
// session's role, the photographer profile and the account record.
#include "api/responses.hpp"
#include "commands/signin_internal.hpp"
#include "platform/text/ids.hpp"
#include "platform/text/unicode_case.hpp"

namespace fennick::commands {
namespace {

// GET /auth/me; none on any failure, every status outside 2xx included.
std::optional<api::AccountEnvelope> fetch_account(api::ApiClient& api) {
  auto answer = api.send_authorized(api::get_request(api.url("/auth/me")));
  if (!answer || !answer->is_success()) return std::nullopt;
  auto account = api::decode_body<api::AccountEnvelope>(*answer);
  if (!account) return std::nullopt;
  return std::move(*account);
}

// The error is dropped here, so the caller sees a failed request and a missing profile alike and
// uses its fallbacks.
std::optional<api::PhotographerProfile> fetch_profile(api::ApiClient& api) {
  auto profile = api.fetch_photographer_profile();
  if (!profile) return std::nullopt;
  return std::move(*profile);
}

// Reads one member through a member pointer and copies it out, so the record stays intact for
// later reads; a missing record gives none, like an unset member.
template <class T, class F>
std::optional<std::string> field(const std::optional<T>& record, F member) {
  if (!record) return std::nullopt;
  return (*record).*member;
}

}  // namespace

std::optional<std::string> first_non_blank(const std::optional<std::string>& a, const std::optional<std::string>& b,
                                           const std::optional<std::string>& c) {
  // Pointers keep the loop from copying the three optionals. With none, "  " and " Ann " the first
  // two are passed over and the answer is "Ann".
  for (const auto* candidate : {&a, &b, &c}) {
    if (!*candidate) continue;
    std::string_view trimmed = text::trim_unicode(**candidate);
    // The view points into the caller's string, so the text is copied before it is returned.
    if (!trimmed.empty()) return std::string(trimmed);
  }
  return std::nullopt;
}

std::expected<UserSummary, std::string> current_user(lib::AppState& state) {
  api::ApiClient& api = detail::client_of(state);
  auto claims = api.current_session_claims();
  // Without readable claims the role is empty, which counts as not a photographer: no profile is
  // requested and the organiser fallbacks apply.
  const std::string role = claims ? claims->role : std::string();
  const bool photographer = role == "admin" || role == "photographer";

  // One after the other: a refresh caused by the first serves the second.
  std::optional<api::PhotographerProfile> profile = photographer ? fetch_profile(api) : std::nullopt;
  // Requested for every role, since it supplies the name when there is no usable studio name.
  std::optional<api::AccountEnvelope> account = fetch_account(api);

  UserSummary summary;
  summary.is_photographer = photographer;
  summary.name = first_non_blank(field(profile, &api::PhotographerProfile::studio_name),
                                 field(account, &api::AccountEnvelope::full_name),
                                 field(account, &api::AccountEnvelope::email))
                     .value_or(photographer ? "Your studio" : "Your events");
  auto tier = field(profile, &api::PhotographerProfile::promotion_tier);
  // A missing or blank tier falls back by role, not by whether the profile arrived.
  summary.plan = tier && !text::is_blank(*tier) ? text::upper_first(*tier) : (photographer ? "Studio" : "Organiser");
  // Without a profile both counts keep their initial 0, so 0 can also mean unknown.
  if (profile) {
    summary.total_events = profile->total_events;
    summary.total_photos = profile->total_photos;
  }
  return summary;
}

}  // namespace fennick::commands
