// Single and multipart uploads against the stand-in: what reaches the
// service and storage, in which order, and what each failure leaves behind.
#include <filesystem>
#include <future>

#include "upload/single.hpp"
#include "upload/multipart.hpp"
#include "upload/upload_fixture.hpp"

namespace fennick::upload::testing {
namespace {

// Reads the whole file in binary, the value the stored objects are compared with. A path that
// cannot be opened reads as an empty string, so a wrong path shows up as a mismatch and not as an
// error here.
std::string file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The tests call upload_single and upload_multipart directly on a claimed job, without the job
// runner around them. So a test that needs a job tried again, or out of the way of the next
// claim(), sets its state itself with set_job_state.
class TransferTest : public UploadTest {
 protected:
  // Records every pct the catalog stores for jobs, in order.
  void log_pct_writes() {
    // The log is an ordinary table in the catalog's file, so this second connection can create it
    // and pct_writes can read it through another. The trigger below is TEMP: it belongs to the
    // connection that creates it and fires for that connection's updates alone.
    auto db = catalog::sql::Database::open(folder.path() / "catalog.sqlite");
    ASSERT_TRUE(db);
    ASSERT_TRUE(db->execute_batch("CREATE TABLE IF NOT EXISTS pct_log (pct INTEGER)"));
    // The trigger fires on each update that names pct, even when the value stays the same, so
    // repeated values appear in the log. It has to be in place before the upload starts.
    ASSERT_TRUE(catalog->execute_for_tests(
        "CREATE TEMP TRIGGER log_pct AFTER UPDATE OF pct ON upload_jobs "
        "BEGIN INSERT INTO pct_log VALUES (NEW.pct); END"));
  }
  std::vector<int> pct_writes() {
    auto db = catalog::sql::Database::open(folder.path() / "catalog.sqlite");
    std::vector<int> out;
    // Nothing deletes from pct_log, so rowid order is the order of the writes.
    auto rows = db->query_all("SELECT pct FROM pct_log ORDER BY rowid",
                              [](const catalog::sql::Statement& row) { return row.int64(0); });
    for (auto v : *rows) out.push_back(static_cast<int>(v));
    return out;
  }
  int active_part_puts() {
    std::lock_guard lock(storage().mutex);
    return storage().active_part_puts;
  }
  // Valid once the upload has recorded its media id: column() gives the text "NULL" for an empty
  // column, and stoll throws on that.
  std::int64_t media_of(const std::string& id) { return std::stoll(column(id, "media_id")); }

  // The single PUT and a part PUT: each sends the file of `size` bytes its
  // own way, with storage's PUT path to put a fault on.
  struct Road {
    std::string name;
    std::string file;
    std::uint64_t size;
    // A pattern used both to place the fault and to count the requests. For the part road it
    // matches part 1 alone, so PUTs of parts 2 and 3 do not enter the count.
    std::string put_path;
    // Claims the waiting job itself, so the file must be queued first. It gives true for any
    // outcome that is not an error; for multipart that includes the empty outcome that asks for
    // the fallback.
    std::function<core::Result<bool>(std::uint64_t size)> transfer;
  };
  // The part road's 3 MiB make three parts only if the test has set storage's part_size to 1 MiB
  // beforehand.
  std::vector<Road> both_roads() {
    return {
        {"single", "drop.jpg", 1 * MiB, "/storage/media/.*",
         [&](std::uint64_t size) -> core::Result<bool> {
           auto done = upload_single(engine, claim(), "photo", size);
           if (!done) return core::fail(std::move(done.error()));
           return true;
         }},
        {"part", "drop.mp4", 3 * MiB, "/storage/parts/[^/]+/1",
         [&](std::uint64_t size) -> core::Result<bool> {
           auto done = upload_multipart(engine, claim(), "video", size);
           if (!done) return core::fail(std::move(done.error()));
           return true;
         }},
    };
  }

  // Sends the job's parts with part `held` kept at storage, stops the engine
  // once every other part is on record (as a shutdown or a kill would cut it
  // short), then starts again as the program does: the catalog opened anew,
  // the interrupted job recovered, a new engine. Gives the open upload's id.
  std::string interrupt_parts(const std::string& id, std::uint64_t size, int held) {
    // The held part waits at the stand-in until the stop: no stall limit may
    // end it first, however long the other parts take to be saved.
    make_client(stall_limits(60s, 60s));
    sign_in();
    server.fault("PUT", "/storage/parts/[^/]+/" + std::to_string(held), {.delay = 60s, .times = 1});
    auto job = claim();
    // The lambda holds job and size by reference; running.get() below joins the transfer before
    // either goes out of scope.
    auto running = std::async(std::launch::async, [&] { return upload_multipart(engine, job, "video", size); });
    // The number of parts, rounded up, less the held one. For 6 MiB + 7 bytes in parts of 1 MiB
    // that is 7 - 1 = 6; for 3 MiB it is 3 - 1 = 2.
    const std::size_t others = (size + storage().part_size - 1) / storage().part_size - 1;
    EXPECT_TRUE(wait_until([&] {
      // Waits for the catalog's record and not for storage's: a part that is stored but not yet
      // saved would be sent again after the restart, and the callers' byte counts would no longer
      // hold.
      auto parts = parse_saved_parts(column(id, "mp_parts"));
      return parts && parts->size() == others;
    }));
    std::string upload_id = column(id, "mp_upload_id");
    engine.manager->stop();
    EXPECT_FALSE(running.get());
    server.release_stalled();
    server.clear_faults();
    engine = {};
    catalog.reset();
    auto reopened = catalog::open_catalog(folder.path() / "catalog.sqlite", {.clock = clock});
    EXPECT_TRUE(reopened);
    catalog = *reopened;
    // Exactly one job may be interrupted at this point, so callers must have closed the jobs of
    // earlier passes.
    EXPECT_EQ(catalog->recover_interrupted_jobs().value_or(0), 1u);
    make_engine(test_options());
    return upload_id;
  }
};

TEST_F(TransferTest, SingleUploadSendsTheFileAsItIsAndCompletes) {
  auto path = write_file("IMG_1.JPG", 10 * MiB);
  auto id = enqueue(path);
  auto job = claim();
  auto done = upload_single(engine, job, "photo", 10 * MiB);
  ASSERT_TRUE(done) << done.error().to_string();
  EXPECT_EQ(done->bytes, 10 * MiB);
  EXPECT_EQ(done->sent, 10 * MiB);
  EXPECT_FALSE(done->duplicate);

  auto asked = requests_matching("POST", "/events/[^/]+/media/upload-url");
  ASSERT_EQ(asked.size(), 1u);
  // The extension is sent as the file name spells it, capitals included.
  EXPECT_EQ(asked[0].query, "media_type=photo&extension=JPG&original_filename=IMG_1.JPG");
  auto puts = requests_matching("PUT", "/storage/media/.*");
  ASSERT_EQ(puts.size(), 1u);
  const auto& put = puts[0];
  EXPECT_EQ(put.header("Content-Type"), "image/jpeg");
  EXPECT_EQ(put.header("Content-Length"), std::to_string(10 * MiB));
  EXPECT_EQ(put.header("Cache-Control"), "public, max-age=2592000, immutable");
  // The sign-in's credentials are for the service and must not reach the storage URL.
  EXPECT_FALSE(put.header("Authorization"));
  EXPECT_EQ(storage().object_bytes(media_of(id)), file_bytes(path));
  auto completed = requests_matching("POST", "/events/[^/]+/media/[0-9]+/complete");
  ASSERT_EQ(completed.size(), 1u);
  EXPECT_EQ(completed[0].query, "file_size=10485760&total_count=1");
  EXPECT_EQ(column(id, "s3_uploaded"), "1");
  // upload_single leaves the job at 85 even though the completion went through; it does not write
  // 100 itself.
  EXPECT_EQ(job_pct(id), 85);
}

TEST_F(TransferTest, SingleUploadResumesAtTheCompletionAndPassesTheAlbum) {
  auto path = write_file("a.png", 1000);
  auto id = enqueue(path, 7);
  server.fault("POST", "/events/[^/]+/media/[0-9]+/complete",
               {.status = 503, .body = R"({"detail":"busy"})", .headers = {{"Retry-After", "30"}}, .times = 1});
  auto failed = upload_single(engine, claim(), "photo", 1000);
  ASSERT_FALSE(failed);
  // The seconds of the Retry-After header are added to the JSON body as retry_after_seconds, so
  // the error text carries the wait.
  EXPECT_EQ(failed.error().to_string(), R"(backend 503: {"detail":"busy","retry_after_seconds":30})");

  // Back to pending by hand, so that claim() gives the same job out again. The row keeps
  // s3_uploaded from the first attempt, whose PUT had succeeded before the completion was refused.
  ASSERT_TRUE(catalog->set_job_state(id, catalog::kPending, 0, std::nullopt));
  server.clear_requests();
  auto job = claim();
  EXPECT_TRUE(job.s3_uploaded);
  auto done = upload_single(engine, job, "photo", 1000);
  ASSERT_TRUE(done) << done.error().to_string();
  EXPECT_EQ(done->sent, 0u);  // nothing was sent in this attempt
  // The completion alone: no new upload URL and no second PUT.
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].query, "file_size=1000&total_count=1&album_id=7");
  EXPECT_EQ(storage().media.at(media_of(id)).completions, 1);
  EXPECT_EQ(storage().media.at(media_of(id)).content_type, "image/png");
}

TEST_F(TransferTest, SingleUploadFailures) {
  struct Case {
    std::string name;
    std::function<void()> arrange;
    // The size the job is told. The file on disk has 1000 bytes in every case, so 600 stands for a
    // file that grew by 400 bytes after it was measured.
    std::uint64_t size_given;
    std::string error;
  } cases[] = {
      {"storage refuses the PUT",
       [&] { server.fault("PUT", "/storage/media/.*", {.status = 403, .body = "AccessDenied", .times = 1}); }, 1000,
       "backend 403: AccessDenied"},
      // Outside a watch nothing would bring the job the new length: no retry.
      {"the file grew while it was sent", [] {}, 600, "f2.jpg changed while it was being sent; add it again"},
      {"the upload URL is refused",
       [&] { server.fault("POST", "/events/[^/]+/media/upload-url", {.status = 404, .body = "{}", .times = 1}); },
       1000, "backend 404: {}"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ++n;
    // The number in the name follows the order of the cases, and the second case's expected error
    // names f2.jpg: moving a case changes the name it must expect.
    auto id = enqueue(write_file("f" + std::to_string(n) + ".jpg", 1000, n));
    c.arrange();
    auto result = upload_single(engine, claim(), "photo", c.size_given);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().to_string(), c.error);
    // Still unset after each failure, so a later attempt would send the body again and not skip to
    // the completion.
    EXPECT_EQ(column(id, "s3_uploaded"), "0");
    server.clear_faults();
  }
}

// Storage stored the body, then the kept-alive connection died before any
// answer byte: the transport must not send the PUT again on a fresh
// connection. The transfer fails with the network error; whether the job is
// tried again is the engine's own retry policy.
TEST_F(TransferTest, AStoragePutWhoseBodyWentOutIsNotSentAgainByTheTransport) {
  storage().part_size = 1 * MiB;
  int n = 0;
  for (const auto& road : both_roads()) {
    SCOPED_TRACE(road.name);
    auto id = enqueue(write_file(road.file, road.size, ++n));
    // The fault works once. A PUT sent again would get a normal answer and the transfer would
    // succeed, so the failure below already speaks against a second send; the request count
    // confirms it.
    server.fault("PUT", road.put_path, {.drop_before_answer = standin::Drop::Close, .times = 1});
    auto result = road.transfer(road.size);
    ASSERT_FALSE(result);
    // The error must come from the connection, not from a status storage answered with.
    EXPECT_NE(result.error().http_error(), nullptr) << result.error().to_string();
    EXPECT_EQ(requests_matching("PUT", road.put_path).size(), 1u);
    server.clear_faults();
    (void)catalog->set_job_state(id, catalog::kFailed, 0, std::nullopt);
  }
}

// Storage stops reading the body: a part is watched like the single PUT and
// ends as a stall, not only when its own time-out comes.
TEST_F(TransferTest, AStalledPutEndsAsAStallOnBothRoads) {
  // Short limits let the stall show within the test. The new client is signed in again before any
  // transfer uses it.
  make_client(stall_limits(100ms, 200ms));
  sign_in();
  storage().part_size = 1 * MiB;
  int n = 0;
  for (const auto& road : both_roads()) {
    SCOPED_TRACE(road.name);
    auto id = enqueue(write_file(road.file, road.size, ++n));
    server.fault("PUT", road.put_path, {.stop_reading_after = 100, .times = 1});
    auto result = road.transfer(road.size);
    ASSERT_FALSE(result);
    // Only the start is compared, as the measured time that follows varies from run to run.
    EXPECT_TRUE(result.error().to_string().starts_with("transient: transfer stalled: no progress for "))
        << result.error().to_string();
    server.clear_faults();
    server.release_stalled();
    (void)catalog->set_job_state(id, catalog::kFailed, 0, std::nullopt);
  }
}

TEST_F(TransferTest, MultipartSendsEveryPartOnceAndCompletes) {
  log_pct_writes();
  auto path = write_file("clip.mp4", 200 * MiB);
  auto id = enqueue(path);
  auto outcome = upload_multipart(engine, claim(), "video", 200 * MiB);
  ASSERT_TRUE(outcome) << outcome.error().to_string();
  // Two layers: the Result says whether the upload failed, the optional inside it is empty when
  // the caller should fall back to the single PUT.
  ASSERT_TRUE(*outcome);
  EXPECT_EQ((*outcome)->bytes, 200 * MiB);

  auto created = requests_matching("POST", "/events/[^/]+/media/multipart/create");
  ASSERT_EQ(created.size(), 1u);
  EXPECT_EQ(created[0].query, "media_type=video&extension=mp4&original_filename=clip.mp4&file_size=209715200");
  auto& parts = storage().uploads.begin()->second.parts;
  std::vector<std::uint64_t> sizes;
  for (const auto& [n, part] : parts) sizes.push_back(part.second.size);
  // 200 MiB in parts of 64 MiB: three full ones and 200 - 192 = 8 MiB for the last.
  EXPECT_EQ(sizes, (std::vector<std::uint64_t>{64 * MiB, 64 * MiB, 64 * MiB, 8 * MiB}));
  EXPECT_EQ(storage().object_sha256(media_of(id)), standin::sha256_hex(file_bytes(path)));
  auto part_urls = requests_matching("POST", "/events/[^/]+/media/multipart/[0-9]+/part-url");
  ASSERT_EQ(part_urls.size(), 4u);
  // Parts run side by side, so their URLs may be asked for in any order; the check leaves the
  // number open.
  for (const auto& r : part_urls) EXPECT_TRUE(r.body.starts_with(R"({"part_number":)")) << r.body;
  auto completion = requests_matching("POST", "/events/[^/]+/media/multipart/[0-9]+/complete");
  ASSERT_EQ(completion.size(), 1u);
  EXPECT_TRUE(completion[0].query.empty());
  EXPECT_TRUE(completion[0].body.starts_with(R"({"file_size":209715200,"parts":[{"etag":)")) << completion[0].body;
  // From 20 on the values fit 20 + 75 * stored / 4, rounded down: 38.75 gives 38, 57.5 gives 57,
  // 76.25 gives 76, then 95. Progress goes by the count of parts, so the last 8 MiB move it as far
  // as a full part.
  EXPECT_EQ(pct_writes(), (std::vector<int>{5, 5, 20, 38, 57, 76, 95, 95}));
  // The completion clears what was saved for resuming, both the flag and the list of parts.
  EXPECT_EQ(column(id, "parts_uploaded"), "0");
  EXPECT_EQ(column(id, "mp_parts"), "NULL");
}

TEST_F(TransferTest, NoMoreThanFourPartsAtOnce) {
  storage().part_size = 100 * 1024;
  storage().close_gate();
  auto path = write_file("big.mov", 1000 * 1024 + 5);
  auto id = enqueue(path);
  auto job = claim();
  auto running = std::async(std::launch::async, [&] { return upload_multipart(engine, job, "video", 1000 * 1024 + 5); });
  ASSERT_TRUE(wait_until([&] { return active_part_puts() == 4; }));
  // wait_until returns as soon as four are active; the pause gives a fifth the time to turn up if
  // nothing held it back.
  std::this_thread::sleep_for(30ms);
  EXPECT_EQ(active_part_puts(), 4);  // the fifth waits for one of them
  storage().open_gate();
  auto outcome = running.get();
  ASSERT_TRUE(outcome && *outcome) << (outcome ? "fallback" : outcome.error().to_string());
  // 1000 * 1024 + 5 bytes in parts of 100 * 1024: ten full parts and one of 5 bytes.
  EXPECT_EQ(storage().uploads.begin()->second.parts.size(), 11u);
  EXPECT_EQ(storage().max_part_puts, 4);
  EXPECT_EQ(storage().object_bytes(media_of(id)), file_bytes(path));
}

TEST_F(TransferTest, MultipartResumesAtTheCompletionWithTheSavedParts) {
  storage().part_size = 1 * MiB;
  auto path = write_file("r.mp4", 3 * MiB);
  auto id = enqueue(path);
  server.fault("POST", "/events/[^/]+/media/multipart/[0-9]+/complete", {.status = 502, .body = "{}", .times = 1});
  auto first = upload_multipart(engine, claim(), "video", 3 * MiB);
  ASSERT_FALSE(first);
  // With every part stored, a refused completion keeps the upload open and the flag set, where a
  // failed part aborts the upload. The second attempt relies on both.
  EXPECT_EQ(column(id, "parts_uploaded"), "1");
  EXPECT_EQ(storage().total_aborts(), 0);

  ASSERT_TRUE(catalog->set_job_state(id, catalog::kPending, 0, std::nullopt));
  server.clear_requests();
  auto second = upload_multipart(engine, claim(), "video", 3 * MiB);
  ASSERT_TRUE(second && *second) << (second ? "fallback" : second.error().to_string());
  EXPECT_EQ((*second)->sent, 0u);
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_TRUE(server.requests()[0].path.ends_with("/complete"));
  EXPECT_EQ(storage().object_bytes(media_of(id)), file_bytes(path));
}

// The program stops (or is killed) while parts are in flight: each part that
// was stored is on record, and the next start sends only the others into the
// same upload, leaving nothing open at the service.
TEST_F(TransferTest, AStoppedMultipartResumesTheSameUploadWithTheMissingParts) {
  storage().part_size = 1 * MiB;
  auto path = write_file("long.mp4", 6 * MiB + 7);
  auto id = enqueue(path);
  const std::string upload_id = interrupt_parts(id, 6 * MiB + 7, 3);
  EXPECT_EQ(storage().total_aborts(), 0);

  server.clear_requests();
  auto resumed = upload_multipart(engine, claim(), "video", 6 * MiB + 7);
  ASSERT_TRUE(resumed && *resumed) << (resumed ? "fallback" : resumed.error().to_string());
  // Seven parts in all, six on record: what is left is part 3, a full one of 1 MiB.
  EXPECT_EQ((*resumed)->sent, 1 * MiB);
  EXPECT_TRUE(requests_matching("POST", "/events/[^/]+/media/multipart/create").empty());
  auto puts = requests_matching("PUT", "/storage/parts/.*");
  ASSERT_EQ(puts.size(), 1u);
  EXPECT_EQ(puts[0].path, "/storage/parts/" + upload_id + "/3");
  EXPECT_EQ(storage().object_bytes(media_of(id)), file_bytes(path));
  EXPECT_EQ(storage().total_aborts(), 0);
  EXPECT_EQ(storage().uploads.size(), 1u);
  EXPECT_EQ(column(id, "mp_upload_id"), "NULL");
}

// An open upload the job cannot go on with is aborted once and the file
// starts over in a new one.
TEST_F(TransferTest, AnOpenUploadThatNoLongerFitsIsAbortedOnceAndStartedOver) {
  struct Case {
    std::string name;
    // Runs between the interruption and the next attempt, when two of the three parts are already
    // on record.
    std::function<void(const std::string& path)> arrange;
  } cases[] = {
      {"the file changed size", [](const std::string& path) {
         std::ofstream(path, std::ios::binary | std::ios::app) << "more";
       }},
      {"the service refuses the upload id", [&](const std::string&) {
         // Refuses a single part URL, the one asked for the old upload. The requests for the new
         // upload then pass.
         server.fault("POST", "/events/[^/]+/media/multipart/[0-9]+/part-url",
                      {.status = 404, .body = R"({"detail":"NoSuchUpload"})", .times = 1});
       }},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    storage().part_size = 1 * MiB;
    ++n;
    auto path = write_file("open" + std::to_string(n) + ".mp4", 3 * MiB, n);
    auto id = enqueue(path);
    const std::string old_upload = interrupt_parts(id, 3 * MiB, 2);
    c.arrange(path);
    // Measured after arrange, so the attempt is given the grown length, 4 bytes more, in the first
    // case.
    const auto size = std::filesystem::file_size(path);
    auto done = upload_multipart(engine, claim(), "video", size);
    ASSERT_TRUE(done && *done) << (done ? "fallback" : done.error().to_string());
    // The whole file is counted as sent: neither of the two parts stored earlier is used again.
    EXPECT_EQ((*done)->sent, size);
    EXPECT_EQ(storage().uploads.at(old_upload).aborts, 1);
    EXPECT_EQ(storage().object_bytes(media_of(id)), file_bytes(path));
    EXPECT_EQ(column(id, "mp_upload_id"), "NULL");
    server.clear_faults();
    // Closes the job, as the next pass's interrupt_parts expects to recover exactly one.
    ASSERT_TRUE(catalog->set_job_state(id, catalog::kDone, 100, std::nullopt));
  }
}

TEST_F(TransferTest, MultipartFailuresAbortOnceAndSaveNothing) {
  struct Case {
    std::string name;
    std::function<void()> arrange;
    std::uint64_t size_given;  // 0: the file's size
    std::string error;
    int aborts;
  } cases[] = {
      {"a part fails",
       [&] { server.fault("PUT", "/storage/parts/[^/]+/3", {.status = 500, .body = "InternalError", .times = 1}); },
       0, "backend 500: InternalError", 1},
      {"storage answers without an ETag", [&] { storage().omit_etag = true; }, 0,
       "S3 UploadPart response missing ETag", 1},
      {"the plan leaves the end of the file out", [&] { storage().plan = standin::MultipartPlan{1 * MiB, 2}; }, 0,
       "the service's multipart plan (2 parts of 1048576 bytes) does not cover the file of 3145733 bytes: the "
       "parts end before the file does",
       1},
      {"the plan's part size is 0", [&] { storage().plan = standin::MultipartPlan{0, 3}; }, 0,
       "the service's multipart plan (3 parts of 0 bytes) does not cover the file of 3145733 bytes: the part "
       "size is 0",
       1},
      {"the file ends before its last part", [] {}, 3 * MiB + 1024, "io error: early eof", 1},
      {"the file is longer than when the job started", [] {}, 3 * MiB,
       "m6.mp4 changed while it was being sent; add it again", 1},
      {"the service refuses the create", [&] {
         // Nothing was opened, so there is nothing to abort. A 403 is an error here, while 404 and
         // 405 on the same route lead to the fallback.
         server.fault("POST", "/events/[^/]+/media/multipart/create", {.status = 403, .body = "no", .times = 1});
       }, 0, "backend 403: no", 0},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    storage().part_size = 1 * MiB;
    ++n;
    auto path = write_file("m" + std::to_string(n) + ".mp4", 3 * MiB + 5, n);
    auto id = enqueue(path);
    c.arrange();
    int aborts_before = storage().total_aborts();
    // The file has 3145733 bytes. Told 3 MiB + 1024, the fourth part expects 1024 bytes and finds
    // 5, hence the early eof. Told 3 MiB, the three parts read in full and the 5 bytes beyond them
    // give the change away.
    auto result = upload_multipart(engine, claim(), "video", c.size_given ? c.size_given : 3 * MiB + 5);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().to_string(), c.error);
    EXPECT_EQ(storage().total_aborts() - aborts_before, c.aborts);
    EXPECT_EQ(column(id, "parts_uploaded"), "0");
    server.clear_faults();
    // Unlike the faults, these two switches stay on until reset and would spoil the next case.
    storage().omit_etag = false;
    storage().plan.reset();
    (void)catalog->set_job_state(id, catalog::kFailed, 0, std::nullopt);
  }
}

TEST_F(TransferTest, MultipartWithoutRoutesFallsBack) {
  // Either status on the create means the service has no multipart routes. That is a success with
  // an empty outcome, not an error, and the job's pct stays at 5 for the single PUT to go on from.
  for (int status : {404, 405}) {
    server.fault("POST", "/events/[^/]+/media/multipart/create", {.status = status, .times = 1});
    auto id = enqueue(write_file("f" + std::to_string(status) + ".mp4", 2000, status));
    auto outcome = upload_multipart(engine, claim(), "video", 2000);
    ASSERT_TRUE(outcome) << outcome.error().to_string();
    EXPECT_FALSE(*outcome);
    EXPECT_EQ(job_pct(id), 5);
  }
}

}  // namespace
}  // namespace fennick::upload::testing
