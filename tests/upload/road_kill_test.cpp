// The engine killed five times at moments chosen by what the service has
// seen (parts stored, a single PUT held, a completion held), then let finish:
// every file is stored once and byte for byte, no multipart upload is left
// open, and the only parts sent twice are those in flight at a kill.
#include <algorithm>
#include <functional>
#include <set>

#include "upload/driver_process.hpp"
#include "upload/upload_fixture.hpp"

namespace fennick::upload::testing {
namespace {

constexpr std::uint64_t kPartSize = 256 * 1024;
constexpr std::size_t kPartsInFlight = 4;  // the engine's parts at once for one file
const std::string kPartPut = "/storage/parts/([^/]+)/([0-9]+)";
const std::string kSinglePut = "/storage/media/[0-9]+";
const std::string kSingleComplete = "/events/[^/]+/media/[0-9]+/complete";
const std::string kMultipartComplete = "/events/[^/]+/media/multipart/[0-9]+/complete";

using PartKey = std::pair<std::string, std::string>;  // (upload id, part number)
using PartSet = std::set<PartKey>;

// One kill: what is set up before the start, the state to wait for (given
// the requests of this run), and what is undone once the engine is dead.
struct KillMoment {
  std::string what;
  std::function<void(standin::UploadState&)> arm;
  std::function<bool(const std::vector<standin::Request>&, standin::UploadState&)> reached;
  std::function<void(standin::UploadState&)> disarm;
};

std::size_t count_matching(const std::vector<standin::Request>& requests, const std::string& method,
                           const std::string& pattern) {
  std::regex re(pattern);
  return static_cast<std::size_t>(std::count_if(requests.begin(), requests.end(), [&](const standin::Request& r) {
    return r.method == method && std::regex_match(r.path, re);
  }));
}

// The service stores `n` parts and holds the part PUTs after them, so the
// kill lands after exactly that many however fast the engine runs (a free
// run could store every part before the kill, leaving a later part moment
// nothing to wait for).
KillMoment after_part_puts(std::size_t n) {
  return {"after " + std::to_string(n) + " part PUTs",
          [n](standin::UploadState& s) { s.hold_part_puts_after(static_cast<int>(n)); },
          [n](const std::vector<standin::Request>& seen, standin::UploadState&) {
            return count_matching(seen, "PUT", kPartPut) >= n;
          },
          [](standin::UploadState& s) { s.release_part_puts(); }};
}

// The service has the request and keeps its answer back until the engine is dead.
KillMoment during_single_put() {
  return {"during a single PUT", [](standin::UploadState& s) { s.close_gate(); },
          [](const std::vector<standin::Request>& seen, standin::UploadState&) {
            return count_matching(seen, "PUT", kSinglePut) >= 1;
          },
          [](standin::UploadState& s) { s.open_gate(); }};
}

// The completion has taken effect at the service; its answer never arrives.
KillMoment during_completion(const std::string& pattern) {
  return {"during " + pattern, [](standin::UploadState& s) { s.hold_completions(true); },
          [pattern](const std::vector<standin::Request>& seen, standin::UploadState& s) {
            std::lock_guard lock(s.mutex);
            return count_matching(seen, "POST", pattern) >= 1 && s.held_completions >= 1;
          },
          [](standin::UploadState& s) { s.hold_completions(false); }};
}

class RoadKillTest : public UploadTest {
 protected:
  pid_t start_driver() {
    pid_t pid = spawn_driver({"--api-base", server.base_url(), "--catalog", catalog_path().string(), "--access",
                              access, "--multipart-threshold", "1048576", "--concurrency", "3",
                              "--min-part-size", std::to_string(kPartSize)});
    EXPECT_NE(pid, 0) << driver_path();
    return pid;
  }

  std::filesystem::path catalog_path() { return folder.path() / "catalog.sqlite"; }

  std::vector<standin::Request> requests_since(std::size_t from) {
    auto all = server.requests();
    return {all.begin() + static_cast<std::ptrdiff_t>(std::min(from, all.size())), all.end()};
  }

  // (upload id, part number) of every part the engine has on record, read
  // from the catalog file; the parts of an upload the service completed count
  // as recorded too, since the job may have forgotten them once done.
  PartSet recorded_parts() {
    PartSet out;
    for (const auto& id : multipart_jobs) {
      std::string upload = column(id, "mp_upload_id");
      auto parts = json::parse(column(id, "mp_parts") == "NULL" ? "[]" : column(id, "mp_parts"));
      for (const auto& p : parts) out.insert({upload, std::to_string(p[0].get<int>())});
    }
    std::lock_guard lock(storage().mutex);
    for (const auto& [upload, record] : storage().uploads) {
      if (!record.completed) continue;
      for (const auto& [n, part] : record.parts) out.insert({upload, std::to_string(n)});
    }
    return out;
  }

  // Part PUTs of this run that the engine had not put on record when it died:
  // the ones it will have to send again.
  std::size_t parts_lost(const std::vector<standin::Request>& run) {
    auto recorded = recorded_parts();
    return count_part_puts(run, [&](const PartKey& part) { return !recorded.contains(part); });
  }

  // Part PUTs of this run for parts that were on record before it started:
  // a part the engine knew was stored must never be sent again.
  static std::size_t parts_sent_again(const std::vector<standin::Request>& run, const PartSet& recorded) {
    return count_part_puts(run, [&](const PartKey& part) { return recorded.contains(part); });
  }

  static std::size_t count_part_puts(const std::vector<standin::Request>& run,
                                     const std::function<bool(const PartKey&)>& counts) {
    std::regex re(kPartPut);
    std::size_t n = 0;
    for (const auto& r : run) {
      std::smatch m;
      if (r.method == "PUT" && std::regex_match(r.path, m, re) && counts({m[1].str(), m[2].str()})) ++n;
    }
    return n;
  }

  void write_and_enqueue(const std::string& name, std::size_t size, std::uint32_t seed) {
    sources[name] = pattern_bytes(size, seed);
    std::ofstream(folder.path() / name, std::ios::binary) << sources[name];
    std::string id = enqueue((folder.path() / name).string());
    if (size > (1u << 20)) multipart_jobs.push_back(id);
  }

  std::string access;
  std::map<std::string, std::string> sources;  // file name -> bytes
  std::vector<std::string> multipart_jobs;
};

TEST_F(RoadKillTest, FiveKillsAtChosenMomentsLeaveEveryFileStoredOnceAndNothingOpen) {
  access = server.state<standin::AuthState>().issue_access(user);
  storage().part_size = kPartSize;
  // The file in parts first, so each start claims it before the small ones.
  write_and_enqueue("clip.mp4", 16 * kPartSize + 1234, 100);
  const std::size_t needed_parts = 17;
  for (int i = 0; i < 24; ++i) write_and_enqueue("shot" + std::to_string(i) + ".jpg", 1 + i * 9000, i);
  catalog.reset();  // the driver owns the file from here on
  engine = {};

  const std::vector<KillMoment> moments = {after_part_puts(3), during_single_put(), after_part_puts(3),
                                           during_completion(kSingleComplete),
                                           during_completion(kMultipartComplete)};
  std::size_t lost_at_kills = 0;
  PartSet recorded_before;
  for (const auto& moment : moments) {
    std::size_t from = server.requests().size();
    moment.arm(storage());
    pid_t pid = start_driver();
    ASSERT_TRUE(wait_until([&] { return moment.reached(requests_since(from), storage()); }, 60s)) << moment.what;
    kill(pid, SIGKILL);
    wait_exit(pid);
    moment.disarm(storage());
    // Requests the service held, or had not read to the end, finish now with
    // nobody to answer them.
    ASSERT_TRUE(wait_until([&] { return server.busy() == 0; }, 60s));
    auto run = requests_since(from);
    EXPECT_EQ(parts_sent_again(run, recorded_before), 0u) << moment.what;
    std::size_t lost = parts_lost(run);
    EXPECT_LE(lost, kPartsInFlight) << moment.what;
    lost_at_kills += lost;
    recorded_before = recorded_parts();
  }
  std::size_t from = server.requests().size();
  auto status = wait_exit_within(start_driver(), 60s);
  ASSERT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << status.value_or(-1);
  EXPECT_EQ(parts_sent_again(requests_since(from), recorded_before), 0u);

  auto reopened = catalog::open_catalog(catalog_path());
  ASSERT_TRUE(reopened);
  auto jobs = (*reopened)->list_jobs();
  ASSERT_TRUE(jobs);
  for (const auto& job : *jobs) {
    EXPECT_EQ(job.state, "done") << job.filename << " " << job.error.value_or("");
  }
  std::map<std::string, int> stored;  // file name -> media completed under it
  std::vector<std::pair<std::int64_t, std::string>> completed;
  {
    std::lock_guard lock(storage().mutex);
    for (const auto& [id, media] : storage().media) {
      EXPECT_LE(media.completions, 1) << id;
      if (media.completions == 1) completed.emplace_back(id, media.filename);
    }
  }
  for (const auto& [id, name] : completed) {
    ++stored[name];
    EXPECT_EQ(storage().object_sha256(id), standin::sha256_hex(sources[name])) << name;
  }
  for (const auto& [name, bytes] : sources) EXPECT_EQ(stored[name], 1) << name;
  EXPECT_EQ(storage().open_uploads(), std::vector<std::string>{});
  std::size_t part_puts = count_matching(server.requests(), "PUT", kPartPut);
  ASSERT_GE(part_puts, needed_parts);
  EXPECT_LE(part_puts - needed_parts, lost_at_kills) << part_puts << " part PUTs for " << needed_parts << " parts";
  RecordProperty("part_puts", static_cast<int>(part_puts));
  RecordProperty("parts_lost_at_kills", static_cast<int>(lost_at_kills));
}

}  // namespace
}  // namespace fennick::upload::testing
