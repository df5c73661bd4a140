// A file written while it is sent is never completed as bytes no version of
// it held: the transfer is held at the stand-in at a known point, the file is
// written meanwhile, and the job must not complete what it read.
#include <filesystem>
#include <future>

#include <fmt/format.h>

#include "upload/upload_fixture.hpp"

namespace fennick::upload::testing {
namespace {

constexpr std::string_view kWrittenAgain =
    "transient: source file changed during upload \u2014 it was written again; will re-upload";

class SourceChangeTest : public UploadTest {
 protected:
  void SetUp() override {
    UploadTest::SetUp();
    // The transfer waits at the stand-in while the test writes the file: no
    // stall limit may end it meanwhile.
    make_client(stall_limits(60s, 60s));
    sign_in();
    storage().part_size = 1 * MiB;
  }

  // A file of `size` goes in one PUT when it is at most `threshold` bytes.
  void use_threshold(std::uint64_t threshold) {
    UploadOptions options = test_options();
    options.part_concurrency = 1;  // parts one after the other, so one can be held between others
    options.multipart_threshold = threshold;
    make_engine(options);
  }

  // The transfer stands where the case holds it: the single PUT's body no
  // longer read after its first MiB, or the second part kept at storage
  // after the first was stored.
  void hold(bool parts) {
    if (parts) {
      storage().hold_part_puts_after(1);
    } else {
      server.fault("PUT", "/storage/media/.*", {.pause_reading_after = 1 * MiB, .times = 1});
    }
  }
  bool held(bool parts) {
    if (!parts) return server.held() == 1;
    std::lock_guard lock(storage().mutex);
    if (storage().active_part_puts != 1) return false;
    for (const auto& [id, upload] : storage().uploads) {
      if (!upload.aborted && !upload.completed && upload.parts.size() == 1) return true;
    }
    return false;
  }
  void release(bool parts) {
    if (parts) storage().release_part_puts();
    server.release_stalled();
  }

  // Every media item the service completed, by the SHA-256 of its object.
  std::vector<std::string> completed_objects() {
    std::vector<std::string> out;
    std::vector<std::int64_t> ids;
    {
      std::lock_guard lock(storage().mutex);
      for (const auto& [id, media] : storage().media) {
        if (media.completions > 0) ids.push_back(id);
      }
    }
    for (auto id : ids) out.push_back(storage().object_sha256(id));
    return out;
  }
};

struct Road {
  std::string name;
  std::string file;
  std::size_t size;
  bool parts;
  std::uint64_t threshold;
};

// Large enough that most of the single PUT's body is read after the hold,
// whatever the loopback buffers take in before it.
const Road kRoads[] = {
    {"single PUT", "IMG_1.JPG", 24 * MiB, false, MULTIPART_THRESHOLD},
    {"multipart", "clip.mp4", 3 * MiB, true, 2 * MiB},
};

TEST_F(SourceChangeTest, AFileWrittenOverWithTheSameLengthIsSentAgainWholeNeverTorn) {
  std::uint32_t seed = 10;
  for (const Road& road : kRoads) {
    SCOPED_TRACE(road.name);
    use_threshold(road.threshold);
    const std::string path = write_file(road.file, road.size, ++seed);
    auto id = import_file(path);
    hold(road.parts);
    auto running = start_job(id);
    ASSERT_TRUE(wait_until([&] { return held(road.parts); }, 30s));
    const std::string second = pattern_bytes(road.size, ++seed);
    {
      std::fstream over(path, std::ios::in | std::ios::out | std::ios::binary);
      over.write(second.data(), static_cast<std::streamsize>(second.size()));
    }
    release(road.parts);
    running.get();

    // Not completed; tried again, counted as an attempt.
    ASSERT_EQ(job(id).state, "pending");
    EXPECT_EQ(job(id).error.value_or(""), kWrittenAgain);
    EXPECT_EQ(column(id, "retry_count"), "1");
    EXPECT_TRUE(completed_objects().empty());
    EXPECT_TRUE(storage().open_uploads().empty());  // the parts' upload was aborted

    // The next attempt sends the file as it is now, whole.
    clock->advance(std::chrono::minutes(10));
    start_job(id).get();
    EXPECT_EQ(job(id).state, "done") << job(id).error.value_or("");
    EXPECT_EQ(completed_objects(), std::vector<std::string>{standin::sha256_hex(second)});
    ASSERT_TRUE(catalog->execute_for_tests("UPDATE upload_jobs SET state = 'archived'"));
    std::lock_guard lock(storage().mutex);
    storage().media.clear();
  }
}

// A file whose length changed while it was sent: outside a watch nothing
// would bring the job the new length, so it fails at once and says what to
// do; in a watch the watch records it and the job is tried again.
TEST_F(SourceChangeTest, AFileThatChangedLengthWhileSentFailsAtOnceOutsideAWatch) {
  struct Case {
    std::string name;
    bool watched;
    std::string state;
    std::string error;  // {} stands for the file's name
    std::string retries;
  } cases[] = {
      {"imported", false, "failed", "{} changed while it was being sent; add it again", "0"},
      {"watched", true, "pending",
       "transient: source file changed during upload ({} \u2192 {} bytes) \u2014 it was still being written; will "
       "re-upload",
       "1"},
  };
  std::uint32_t seed = 30;
  for (const Road& road : kRoads) {
    for (const Case& c : cases) {
      SCOPED_TRACE(road.name + ", " + c.name);
      use_threshold(road.threshold);
      const std::string name = std::to_string(++seed) + road.file;
      const std::string path = write_file(name, road.size, seed);
      auto id = import_file(path);
      if (c.watched) {
        ASSERT_TRUE(catalog->execute_for_tests("UPDATE assets SET file_mtime_ns = 1"));
      }
      hold(road.parts);
      auto running = start_job(id);
      ASSERT_TRUE(wait_until([&] { return held(road.parts); }, 30s));
      std::ofstream(path, std::ios::binary | std::ios::app) << "more";
      release(road.parts);
      running.get();

      EXPECT_EQ(job(id).state, c.state);
      const std::string expected =
          c.watched ? fmt::format(fmt::runtime(c.error), road.size, road.size + 4) : fmt::format(fmt::runtime(c.error), name);
      EXPECT_EQ(job(id).error.value_or(""), expected);
      EXPECT_EQ(column(id, "retry_count"), c.retries);
      EXPECT_TRUE(completed_objects().empty());
      EXPECT_TRUE(storage().open_uploads().empty());
      ASSERT_TRUE(catalog->execute_for_tests("UPDATE upload_jobs SET state = 'archived'; UPDATE assets SET file_mtime_ns = NULL"));
    }
  }
}

// The program stops with some parts stored; the file is written over with
// the same length before the next start. The parts of the old version never
// join those of the new one: the upload is aborted once and the file sent
// anew, whole.
TEST_F(SourceChangeTest, PartsOfAnEarlierVersionAreNotResumedAfterARewrite) {
  use_threshold(2 * MiB);
  const std::string path = write_file("stopped.mp4", 3 * MiB, 51);
  auto id = import_file(path);
  storage().hold_part_puts_after(1);
  auto running = start_job(id);
  ASSERT_TRUE(wait_until([&] {
    auto parts = parse_saved_parts(column(id, "mp_parts"));
    return parts && parts->size() == 1;
  }));
  const std::string old_upload = column(id, "mp_upload_id");
  engine.manager->stop();
  running.get();
  storage().release_part_puts();
  ASSERT_EQ(catalog->recover_interrupted_jobs().value_or(0), 1u);
  use_threshold(2 * MiB);

  const std::string second = pattern_bytes(3 * MiB, 52);
  {
    std::fstream over(path, std::ios::in | std::ios::out | std::ios::binary);
    over.write(second.data(), static_cast<std::streamsize>(second.size()));
  }
  start_job(id).get();
  ASSERT_EQ(job(id).state, "pending");
  EXPECT_EQ(job(id).error.value_or(""), kWrittenAgain);
  EXPECT_EQ(storage().uploads.at(old_upload).aborts, 1);
  EXPECT_TRUE(completed_objects().empty());

  clock->advance(std::chrono::minutes(10));
  start_job(id).get();
  EXPECT_EQ(job(id).state, "done") << job(id).error.value_or("");
  EXPECT_EQ(completed_objects(), std::vector<std::string>{standin::sha256_hex(second)});
  EXPECT_TRUE(storage().open_uploads().empty());
}

}  // namespace
}  // namespace fennick::upload::testing
