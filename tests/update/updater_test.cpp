// The updater against the stand-in's update host over loopback, with keys and
// signatures made by the minisign tool.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <functional>
#include <vector>

#include "platform/update/manifest.hpp"
#include "platform/update/minisign.hpp"
#include "platform/update/updater.hpp"
#include "standin/update_routes.hpp"
#include "support/eventually.hpp"
#include "support/temp_dir.hpp"
#include "update/signer.hpp"

namespace fennick::update {
namespace {

namespace fs = std::filesystem;
using testkit::b64;
using testkit::read_all;

// Runs the updater against a local update server and judges each outcome by what ends up on disk.
// Two signing key pairs are made once for the suite, while each test gets a new folder with a
// small program file and its own server. A test publishes a release, asks an Updater for it and
// then installs it, either by the id the check returned or by handing over an update record
// directly. Refusals are told apart by a piece of their error text, and the program's bytes and
// the folder's listing show whether anything was changed. The last tests call the version, URL and
// key parsers without a server.
const std::string kOld = "#!/bin/sh\necho old release\n";
// Both texts are 27 bytes long, so a test must compare contents: the size alone cannot tell the
// old program from the new one.
const std::string kNew = "#!/bin/sh\necho new release\n";

// The order of a directory listing is unspecified. That does no harm here, because callers compare
// with a single name, and a leftover download would make the list longer.
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  return names;
}

// The fourth line of a signature file (the global signature) stays; the
// trusted comment above it changes.
std::string with_trusted_comment(std::string file, const std::string& comment) {
  // The leading newline matters: the first line's "untrusted comment: " also contains "trusted
  // comment: ", and without the newline that one would be found. The file must hold the marker, as
  // a missing one is not handled.
  auto start = file.find("\ntrusted comment: ") + std::string("\ntrusted comment: ").size();
  // The end is the newline itself, which the replacement leaves in place, so the global signature
  // stays on a line of its own.
  auto end = file.find('\n', start);
  return file.replace(start, end - start, comment);
}

class UpdaterTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Static and made once, so every test of the suite shares the same two key pairs. Both signers
    // work inside this folder.
    keys_ = new testkit::TempDir("fennick-update-keys");
    signer_ = new testkit::Signer(keys_->path() / "trusted");
    stranger_ = new testkit::Signer(keys_->path() / "stranger");
  }
  static void TearDownTestSuite() {
    // The signers go before the folder their key files were made in.
    delete signer_;
    delete stranger_;
    delete keys_;
  }

  void SetUp() override {
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs without usable
    // keys.
    ASSERT_TRUE(signer_->ok() && stranger_->ok()) << "the minisign tool is needed (scripts/setup installs it)";
    // The not-writable test may install from a child running as another user, who must be able to
    // pass through this folder to reach the program.
    fs::permissions(home.path(), fs::perms(0755));
    fs::create_directories(folder());
    // The mode set next, 0751, has execute bits that a plainly created file lacks, so a
    // replacement that forgot to copy the mode would be noticed.
    testkit::write_all(program(), kOld);
    ::chmod(program().c_str(), 0751);
    standin::install_update_routes(server);
    server.start();
  }

  fs::path folder() const { return home / "app"; }
  fs::path program() const { return folder() / "fennick"; }
  std::string endpoint() const { return server.base_url() + standin::kUpdateManifestPath; }

  // The base that tests vary by a field or two: the trusted key, a program at 0.3.1 and the
  // server's plain-http loopback address, which the updater accepts for a local manifest.
  UpdaterSettings settings() const {
    UpdaterSettings s;
    s.endpoint = endpoint();
    s.pubkey = signer_->public_key();
    s.current_version = "0.3.1";
    s.program = program();
    return s;
  }
  // Each call builds a separate Updater with its own client. Tests that install by the id from a
  // check therefore keep one object for both calls.
  Updater updater(UpdaterSettings s) const { return Updater(*http::Client::create(), std::move(s)); }
  Updater updater() const { return updater(settings()); }

  // The signature is the Base64 of a whole signature file, and an empty url means the server's own
  // package address. The release is published for this machine's target.
  void publish(std::string version, std::string package, std::string signature, std::string url = "") {
    standin::publish_update(server, {std::move(version), "Faster uploads", "2026-12-01T10:00:00Z", platform_target(),
                                     std::move(package), std::move(signature), std::move(url)});
  }

  // The installed file as it was, and nothing left beside it.
  void expect_untouched() const {
    EXPECT_EQ(read_all(program()), kOld);
    // Listing the folder also catches a temporary file that a refused or broken download left next
    // to the program.
    EXPECT_EQ(names_in(folder()), std::vector<std::string>{"fennick"});
  }

  testkit::TempDir home{"fennick-update"};
  standin::Server server;
  static inline testkit::TempDir* keys_ = nullptr;
  static inline testkit::Signer* signer_ = nullptr;
  static inline testkit::Signer* stranger_ = nullptr;
};

TEST_F(UpdaterTest, InstallsASignedNewerReleaseOverTheProgramKeepingItsMode) {
  // Both signature forms have to install. The old bytes are written back at the start of each
  // round, so the second cannot pass on the first one's result.
  for (bool legacy : {false, true}) {
    SCOPED_TRACE(legacy ? "legacy signature" : "prehashed signature");
    testkit::write_all(program(), kOld);
    publish("0.4.0", kNew, signer_->signature(kNew, "0.4.0", legacy));
    auto up = updater();
    auto found = up.check();
    // Two levels: an empty outer value is an error with a text, an empty inner one is a successful
    // check that found nothing newer. Both must be ruled out before the update is read.
    ASSERT_TRUE(found && *found) << (found ? "no update" : found.error());
    EXPECT_EQ((*found)->version, "0.4.0");
    EXPECT_EQ((*found)->current_version, "0.3.1");
    EXPECT_EQ((*found)->body, "Faster uploads");
    EXPECT_EQ((*found)->raw["version"], "0.4.0");

    std::vector<DownloadEvent> events;
    auto done = up.download_and_install((*found)->rid, [&](const DownloadEvent& e) { events.push_back(e); });
    ASSERT_TRUE(done) << done.error();
    EXPECT_EQ(read_all(program()), kNew);
    struct stat info {};
    ::stat(program().c_str(), &info);
    // The mask drops the file type bits and keeps the permissions together with the set-id and
    // sticky bits.
    EXPECT_EQ(info.st_mode & 07777, 0751u);
    EXPECT_EQ(names_in(folder()), std::vector<std::string>{"fennick"});

    // At least the start, one piece of data and the finish.
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events.front().kind, DownloadEvent::Kind::Started);
    EXPECT_EQ(events.front().content_length, kNew.size());
    EXPECT_EQ(events.back().kind, DownloadEvent::Kind::Finished);
    std::uint64_t received = 0;
    // The sum runs over all events, including the first and last, and must still come to the
    // package's 27 bytes, so no byte is reported twice.
    for (const auto& e : events) received += e.chunk_length;
    EXPECT_EQ(received, kNew.size());
  }
}

TEST_F(UpdaterTest, RefusesABadPackageAndLeavesTheProgramAlone) {
  std::string good = signer_->signature_file(kNew, testkit::Signer::comment_for("0.4.0"));
  struct Case {
    const char* name;
    std::string package;
    std::string signature;  // Base64 of the signature file
    const char* error;
  };
  std::string tampered = kNew;
  // Flips the lowest bit of the 'n' in "/bin", making it 'o'. The length stays the same, so only
  // the signature can reveal the change.
  tampered[5] ^= 1;
  // Each row breaks one link: the package bytes, the signing key, the trusted comment under its
  // global signature, or the bytes under a legacy signature. The error text shows which check
  // refused.
  const Case cases[] = {
      {"a tampered byte", tampered, b64(good), "does not match"},
      {"another key", kNew, stranger_->signature(kNew, "0.4.0"), "another key"},
      {"an altered trusted comment", kNew, b64(with_trusted_comment(good, "timestamp:1 file:evil")), "trusted comment"},
      {"a legacy signature of other bytes", tampered, signer_->signature(kNew, "0.4.0", true), "does not match"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    publish("0.4.0", c.package, c.signature);
    auto up = updater();
    auto found = up.check();
    // The check still offers the update in every row; the refusal belongs to the install.
    ASSERT_TRUE(found && *found);
    int events = 0;
    auto done = up.download_and_install((*found)->rid, [&](const DownloadEvent&) { ++events; });
    ASSERT_FALSE(done);
    EXPECT_NE(done.error().find(c.error), std::string::npos) << done.error();
    expect_untouched();
  }
}

// The version a package was signed as is the one installed: a manifest
// cannot offer an older signed package under a newer version, and nothing
// older than or as old as the running program goes in.
TEST_F(UpdaterTest, InstallsOnlyAPackageSignedAsTheOfferedNewerVersion) {
  struct Case {
    const char* name;
    std::string offered;  // the manifest's version
    std::string trusted;  // the signature's trusted comment
    std::string running;  // this program's version
    const char* error;    // empty: installed
  };
  using testkit::Signer;
  // The first two rows install, and the second shows that "v0.4.0" counts as 0.4.0 and that fields
  // may come in another order. In the others the signed version differs from the offer, is absent,
  // cannot be read ("0.4" has two numbers), or is not above the running 0.3.1.
  const Case cases[] = {
      {"signed as the offered version", "0.4.0", Signer::comment_for("0.4.0"), "0.3.1", ""},
      {"the version among other fields", "0.4.0", "version:v0.4.0 file:fennick", "0.3.1", ""},
      {"signed as an older release", "0.4.0", Signer::comment_for("0.2.0"), "0.3.1",
       "signed as version 0.2.0, but the server offers 0.4.0"},
      {"signed as another newer release", "0.4.0", Signer::comment_for("0.5.0"), "0.3.1", "signed as version 0.5.0"},
      {"no version named", "0.4.0", "timestamp:1\tfile:fennick", "0.3.1", "names no version"},
      {"a version that does not read", "0.4.0", Signer::comment_for("0.4"), "0.3.1", "invalid version \"0.4\""},
      {"older than the running program", "0.3.0", Signer::comment_for("0.3.0"), "0.3.1",
       "version 0.3.0, not newer than this program's 0.3.1"},
      {"as old as the running program", "0.3.1", Signer::comment_for("0.3.1"), "0.3.1", "not newer than"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Earlier rows may have installed the new bytes, so each row starts again from the old ones.
    testkit::write_all(program(), kOld);
    publish(c.offered, kNew, b64(signer_->signature_file(kNew, c.trusted)));
    server.clear_requests();
    // The check offers only newer releases; the install is handed the
    // manifest's update as a stale or forged record would hand it.
    auto early = settings();
    // Lower than every version in the table, so even 0.3.0 and 0.3.1 are handed out here. The
    // install below then runs with the row's real version and has to refuse them by itself.
    early.current_version = "0.0.1";
    auto offered = updater(early).fetch_update();
    ASSERT_TRUE(offered && *offered) << (offered ? "no update" : offered.error());
    auto s = settings();
    s.current_version = c.running;
    // The empty second argument means no progress callback.
    auto done = updater(s).install(**offered, {});
    if (!*c.error) {
      ASSERT_TRUE(done) << done.error();
      EXPECT_EQ(read_all(program()), kNew);
      continue;
    }
    ASSERT_FALSE(done);
    EXPECT_NE(done.error().find(c.error), std::string::npos) << done.error();
    expect_untouched();
    // Refused before the package was asked for.
    for (const auto& request : server.requests()) EXPECT_EQ(request.path.find("/desktop/packages/"), std::string::npos);
  }
}

// A package host that stops answering ends the download at the stall limit,
// long before the overall limit.
TEST_F(UpdaterTest, ADownloadThatReceivesNothingEndsAtTheStallLimit) {
  publish("0.4.0", kNew, signer_->signature(kNew, "0.4.0"));
  // Only package requests are held back, for an hour; the manifest still answers at once, so the
  // check succeeds and the stall falls in the download.
  server.fault("GET", "/desktop/packages/.*", standin::Fault{.delay = std::chrono::hours(1)});
  auto s = settings();
  s.stall_tick = std::chrono::milliseconds(20);
  s.stall_limit = std::chrono::milliseconds(200);
  auto up = updater(s);
  auto found = up.check();
  ASSERT_TRUE(found && *found);
  auto done = up.download_and_install((*found)->rid, {});
  // Let go before the assertions, because a failing ASSERT leaves the test at once and the held
  // request would remain.
  server.release_stalled();
  ASSERT_FALSE(done);
  EXPECT_NE(done.error().find("stalled: nothing received"), std::string::npos) << done.error();
  expect_untouched();
}

TEST_F(UpdaterTest, OffersOnlyANewerReleaseOverHttps) {
  struct Case {
    const char* name;
    std::string version;
    std::string url;       // of the package; empty: the stand-in's
    std::string endpoint;  // empty: the stand-in's
    const char* error;     // empty: no update offered, no error
  };
  // A pre-release ranks below its release, so 0.3.1-beta.1 is no update for 0.3.1. The http rows
  // name a host that is not this machine, which is an error and not merely "no update".
  const Case cases[] = {
      {"the same version", "0.3.1", "", "", ""},
      {"a lower version", "0.2.9", "", "", ""},
      {"a pre-release of the same version", "0.3.1-beta.1", "", "", ""},
      {"a package over plain http", "0.4.0", "http://updates.example.test/fennick", "", "https only"},
      {"a manifest over plain http", "0.4.0", "", "http://updates.example.test/desktop/latest.json", "https only"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.clear_requests();
    // The signature names 0.4.0 in every row, yet the lower versions are not offered: the
    // manifest's version decides the check.
    publish(c.version, kNew, signer_->signature(kNew, "0.4.0"), c.url);
    auto s = settings();
    if (!c.endpoint.empty()) s.endpoint = c.endpoint;
    auto found = updater(s).check();
    if (*c.error) {
      ASSERT_FALSE(found);
      EXPECT_NE(found.error().find(c.error), std::string::npos) << found.error();
    } else {
      ASSERT_TRUE(found) << found.error();
      EXPECT_FALSE(*found);
    }
    expect_untouched();
  }
  // An install handed an http package URL is refused before any request.
  server.clear_requests();
  // Built by hand, without a check before it, so the install itself has to look at the package
  // URL. The empty request list below proves that it does so first.
  Update forged{1, "0.3.1", "0.4.0", "", "", nullptr, "http://updates.example.test/fennick", signer_->signature(kNew, "0.4.0")};
  auto done = updater().install(forged, {});
  ASSERT_FALSE(done);
  EXPECT_NE(done.error().find("https only"), std::string::npos);
  EXPECT_TRUE(server.requests().empty());
  expect_untouched();
}

TEST_F(UpdaterTest, ARedirectMayNotTakeTheManifestOffThisMachineAndABuildWithoutSettingsOffersNothing) {
  // Replaces the manifest's answer with a redirect to plain http on another host. The loopback
  // exception covers the first address but must not carry over to the redirect's target.
  server.route("GET", standin::kUpdateManifestPath, [](const standin::Request&) {
    standin::Response moved = standin::Response::empty(302);
    moved.headers.emplace_back("Location", "http://updates.example.test/elsewhere.json");
    return moved;
  });
  auto found = updater().check();
  ASSERT_FALSE(found);
  EXPECT_NE(found.error().find("plain-http redirect from this machine"), std::string::npos) << found.error();

  server.clear_requests();
  // Each round blanks one of the two settings. The result is a success without an update, and
  // nothing is requested.
  for (auto unset : {&UpdaterSettings::endpoint, &UpdaterSettings::pubkey}) {
    auto s = settings();
    s.*unset = "";
    auto none = updater(s).check();
    ASSERT_TRUE(none);
    EXPECT_FALSE(*none);
  }
  EXPECT_TRUE(server.requests().empty());
}

// Whether every thread of this process but the caller is asleep (state S).
bool other_threads_asleep() {
  // The entries of /proc/self/task are named by kernel thread id, which is what gettid returns.
  const std::string self = std::to_string(::gettid());
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    if (task.path().filename() == self) continue;
    std::ifstream in(task.path() / "stat");
    std::string stat((std::istreambuf_iterator<char>(in)), {});
    // The state follows the name, which is in parentheses and may hold spaces.
    const auto name_end = stat.rfind(')');
    // After the closing parenthesis come a space and the state letter, hence the offset of 2. A
    // thread that ended since the listing may give an empty text; that counts as not asleep, and
    // the caller polls again.
    if (name_end == std::string::npos || name_end + 2 >= stat.size() || stat[name_end + 2] != 'S') return false;
  }
  return true;
}

TEST_F(UpdaterTest, AFolderThatIsNotWritableFailsWithAClearText) {
  publish("0.4.0", kNew, signer_->signature(kNew, "0.4.0"));
  auto found = updater().check();
  ASSERT_TRUE(found && *found);
  // Fetched in the parent, so the child can go straight to the install without a check of its own.
  Update update = **found;
  auto s = settings();  // read while the keys are still readable
  ::chmod(folder().c_str(), 0555);
  // Root writes anywhere: the install runs in a child that is someone else.
  // A fork copies only this thread, and a lock another thread holds at that
  // moment (the sanitizer's allocator among them) stays taken in the child for
  // ever: fork once the stand-in has answered and every other thread sleeps.
  ASSERT_TRUE(testkit::eventually([&] { return server.busy() == 0 && other_threads_asleep(); }, std::chrono::minutes(2)));
  pid_t child = ::fork();
  // The child leaves only through _exit. A normal return would run the fixture's clean-up and
  // delete the folder the parent is still using.
  if (child == 0) {
    // The group is changed first, since a process that has given up root may no longer change it.
    // Status 3 sets this failure apart from a wrong answer, which gives 1.
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(3);
    auto done = updater(s).install(update, {});
    bool clear = !done && done.error().find("is not writable") != std::string::npos &&
                 done.error().find(folder().string()) != std::string::npos;
    // A failed expectation in the child would not reach the parent's test result, so the text goes
    // to stderr and the verdict into the exit status.
    if (!clear) std::fprintf(stderr, "install answered: %s\n", done ? "success" : done.error().c_str());
    ::_exit(clear ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ::chmod(folder().c_str(), 0755);
  // Checked after the folder is writable again, so a failure here does not hinder its removal. A
  // child ended by a signal fails too.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  expect_untouched();
}

TEST(SemVerTest, ComparesByPrecedence) {
  struct Case {
    const char* lower;
    const char* higher;
  };
  // Numbers compare as numbers (alpha.2 is below alpha.10), a numeric identifier ranks below a
  // word, a longer list ranks above its own beginning, and a leading "v" is ignored.
  const Case cases[] = {{"0.3.1", "0.3.2"},         {"0.3.9", "0.4.0"},          {"0.9.9", "1.0.0"},
                        {"1.0.0-beta", "1.0.0"},    {"1.0.0-alpha.2", "1.0.0-alpha.10"},
                        {"1.0.0-alpha", "1.0.0-alpha.1"}, {"1.0.0-1", "1.0.0-alpha"}, {"0.3.1", "v0.3.10"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.lower) + " < " + c.higher);
    auto a = parse_semver(c.lower), b = parse_semver(c.higher);
    ASSERT_TRUE(a && b);
    EXPECT_TRUE(compare(*a, *b) < 0);
    EXPECT_TRUE(compare(*b, *a) > 0);
  }
  // Build metadata takes no part in the order, so the two are equal.
  EXPECT_TRUE(compare(*parse_semver("1.2.3+build.7"), *parse_semver("1.2.3")) == 0);
  // Too few numbers, leading zeros, empty suffixes, a letter for a number and an empty text are
  // all refused.
  for (const char* bad : {"0.3", "01.2.3", "1.2.3-", "1.2.3-01", "1.2.x", "", "1.2.3+"}) {
    EXPECT_FALSE(parse_semver(bad)) << bad;
  }
}

TEST(UpdateUrlTest, TakesHttpsAndPlainHttpOnlyOnLoopbackAfterALoopbackManifest) {
  struct Case {
    const char* url;
    bool loopback_http;
    bool taken;
  };
  // The same loopback address is taken or refused by the flag alone. The flag opens nothing else:
  // http to another host, ftp and file stay refused with it set.
  const Case cases[] = {
      {"https://updates.example.test/fennick", false, true}, {"http://127.0.0.1:8080/fennick", true, true},
      {"http://127.0.0.1:8080/fennick", false, false},       {"http://updates.example.test/fennick", true, false},
      {"ftp://updates.example.test/fennick", true, false},   {"file:///tmp/fennick", true, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(check_update_url("package", c.url, c.loopback_http).has_value(), c.taken) << c.url;
  }
}

TEST(MinisignTest, ReadsOnlyWellFormedKeysAndSignatures) {
  EXPECT_FALSE(public_key_from_base64("not base64!"));
  // The wrapping is right but the key is too short: four Base64 characters ending in one "=" hold
  // just two bytes. The signature below has its comment line and nothing after it.
  EXPECT_FALSE(public_key_from_base64(b64("untrusted comment: x\nRWQ=\n")));
  EXPECT_FALSE(signature_from_base64(b64("untrusted comment: x\n")));
  // The built-in key of this build is well formed.
  EXPECT_TRUE(public_key_from_base64(
      "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgOEVFRkMxQzEwNzQwQkI5RApSV1NkdTBBSHdjSHZqdHdvdFN1Z082bFhvcllUSGp4YTEvN2pzWGE4VEF2UVFjc1BLMFEwd1F3Kwo="));
}

}  // namespace
}  // namespace fennick::update
