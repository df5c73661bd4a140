// Matching names, decoding arguments by key and answering exactly once.
#include <gtest/gtest.h>

#include <future>

#include "lib/command.hpp"
#include "api/records.hpp"
#include "lib/dispatcher.hpp"
#include "platform/runtime/sync.hpp"
#include "support/call.hpp"

namespace fennick::lib {
namespace {

using core::AppError;
using core::Result;

Result<std::string> echo_text(std::string eventId) { return eventId; }
// Writes every decoded argument back, so a test can read in one dump what each became; an absent
// mediaType shows as null.
Result<Json> gallery(std::string eventId, std::uint32_t limit, std::uint32_t offset,
                     std::optional<std::string> mediaType) {
  return Json{{"event", eventId}, {"limit", limit}, {"offset", offset},
              {"type", mediaType ? Json(*mediaType) : Json(nullptr)}};
}
// A command with no value to return: its success reaches the caller as JSON null.
Result<void> album_delete(std::string, std::int64_t, bool) { return {}; }
// Takes the payload as raw Json, so a null under the key is a value and is handed back as null.
// Only a missing key is an error, unlike an optional parameter, where the two mean the same.
Result<Json> create(Json payload) { return payload; }
// Each absent number counts as -1, so the sum tells what was decoded: both absent give -2, while 3
// and 2.5 give 5.5.
Result<double> position(std::optional<double> left, std::optional<double> top) {
  return left.value_or(-1) + top.value_or(-1);
}
// Sends the records through decoding and encoding again: members given as size, filename come back
// as filename, size.
Result<std::vector<api::DupCheckFile>> files(std::vector<api::DupCheckFile> files) { return files; }
// The state parameter has no key in the table: it comes from what was handed to manage(), not from
// the payload.
Result<void> needs_state(AppState&) { return {}; }
Result<void> fails() { return core::fail(AppError::backend(409, R"({"detail":"taken"})")); }
Result<int> throws() { throw std::runtime_error("boom"); }
Result<std::string> sync_cmd() { return std::string("now"); }
// Keys out of sorted order, so a reader that sorted them would show.
std::expected<AnswerText, std::string> ready_text() { return AnswerText(R"({"b":1,"a":"\u00e9 \"x\""})"); }
// Text cut off after the colon. A caller that takes text gets it unchanged, and the fault shows
// only when a tree has to be parsed from it.
std::expected<AnswerText, std::string> broken_text() { return AnswerText("{\"a\":"); }

// Each test gets a fresh dispatcher, so a state managed or a stop made in one test does not reach
// the next.
class DispatcherTest : public ::testing::Test {
 protected:
  // The keys stand in the order of the function's parameters, since that position is what ties a
  // key to a parameter. A pair swapped here would decode the wrong member into each.
  Dispatcher dispatcher{{
      command("echo_text", {"eventId"}, &echo_text),
      command("gallery_list", {"eventId", "limit", "offset", "mediaType"}, &gallery),
      command("album_delete", {"eventId", "albumId", "deleteWithMedia"}, &album_delete),
      command("create_event", {"payload"}, &create),
      command("content_show", {"left", "top"}, &position),
      command("check_files", {"files"}, &files),
      command("needs_state", {}, &needs_state),
      command("fails", {}, &fails),
      command("throws", {}, &throws),
      command("sync_cmd", {}, &sync_cmd, Mode::Sync),
      command("ready_text", {}, &ready_text),
      command("broken_text", {}, &broken_text, Mode::Sync),
  }};

  Answer call(const std::string& name, Payload payload) { return testkit::call(dispatcher, name, std::move(payload)); }
  std::string error(const std::string& name, Payload payload) {
    return testkit::error_of(dispatcher, name, std::move(payload));
  }
};

TEST_F(DispatcherTest, UnknownNamesAreNotFound) {
  // Near misses of real names: a trailing space, another case, a missing last letter. Names match
  // only exactly, and the text repeats the name as it was sent.
  for (std::string name : {"sign_out ", "Echo_text", "echo_tex", "", "plugin:event|listen"}) {
    EXPECT_EQ(error(name, Json::object()), "Command " + name + " not found");
  }
}

TEST_F(DispatcherTest, ArgumentErrorsNameKeyAndCommand) {
  struct Case {
    std::string name;
    Payload payload;
    std::string text;
  };
  // A null payload reads as one without members. For u32 the text separates a wrong value from a
  // wrong type: -1 and 4294967296 (2^32, one past the largest) are integers out of range, while
  // 1.5 is no integer at all. The gallery rows leave out mediaType without harm, because it is
  // optional; album_delete names deleteWithMedia, the one key it lacks.
  Case cases[] = {
      {"echo_text", Json::object(),
       "invalid args `eventId` for command `echo_text`: command echo_text missing required key eventId"},
      {"echo_text", Json(nullptr),
       "invalid args `eventId` for command `echo_text`: command echo_text missing required key eventId"},
      {"echo_text", Json{{"eventId", 5}},
       "invalid args `eventId` for command `echo_text`: invalid type: integer `5`, expected a string"},
      {"echo_text", Json{{"eventId", nullptr}},
       "invalid args `eventId` for command `echo_text`: invalid type: null, expected a string"},
      {"gallery_list", Json{{"eventId", "e"}, {"limit", -1}, {"offset", 0}},
       "invalid args `limit` for command `gallery_list`: invalid value: integer `-1`, expected u32"},
      {"gallery_list", Json{{"eventId", "e"}, {"limit", 4294967296}, {"offset", 0}},
       "invalid args `limit` for command `gallery_list`: invalid value: integer `4294967296`, expected u32"},
      {"gallery_list", Json{{"eventId", "e"}, {"limit", 1.5}, {"offset", 0}},
       "invalid args `limit` for command `gallery_list`: invalid type: floating point `1.5`, expected u32"},
      {"album_delete", Json{{"eventId", "e"}, {"albumId", 3}},
       "invalid args `deleteWithMedia` for command `album_delete`: command album_delete missing required key deleteWithMedia"},
      {"create_event", Json::object(),
       "invalid args `payload` for command `create_event`: command create_event missing required key payload"},
      {"echo_text", Bytes{1, 2},
       "invalid args `eventId` for command `echo_text`: command echo_text expected a value for key eventId but the IPC call used a bytes payload"},
      {"check_files", Json{{"files", Json::array({Json{{"filename", "a"}}})}},
       "invalid args `files` for command `check_files`: missing field `size`"},
  };
  for (auto& c : cases) EXPECT_EQ(error(c.name, c.payload), c.text);
}

// A megabyte the page sent is not echoed back: the text keeps what failed and
// what was expected, cut between whole characters.
TEST_F(DispatcherTest, LongValuesAreCutFromErrorTexts) {
  // A two-byte character at each end of 2^20 letters, 1,048,580 bytes in all. Finding both in the
  // shortened text shows that the cut was made in the middle and that neither character was split.
  const std::string huge = "\xc3\xa9" + std::string(1 << 20, 'x') + "\xc3\xa9";
  struct Case {
    std::string name;
    Json payload;
    std::string starts, ends;
  };
  const Case cases[] = {
      {"check_files", Json{{"files", Json::array({Json{{"filename", "a"}, {"size", huge}}})}},
       "invalid args `files` for command `check_files`: invalid type: string \"\xc3\xa9x", "\xc3\xa9\", expected a signed integer for field `size`"},
      {huge, Json::object(), "Command \xc3\xa9x", "x\xc3\xa9 not found"},
  };
  for (const auto& c : cases) {
    // The row whose name is the long text checks the not-found text directly; the other goes
    // through a real call.
    std::string text = c.name == huge ? Dispatcher::not_found_text(huge) : error(c.name, c.payload);
    EXPECT_LE(text.size(), 1000u) << c.name.substr(0, 20);
    EXPECT_TRUE(text.starts_with(c.starts)) << text.substr(0, 100);
    // The min keeps the start of the tail from wrapping below zero when the text is shorter than
    // 100 bytes.
    EXPECT_TRUE(text.ends_with(c.ends)) << text.substr(text.size() - std::min<std::size_t>(text.size(), 100));
    EXPECT_TRUE(text::is_valid_utf8(text));
  }
}

TEST_F(DispatcherTest, DecodesMembersAndAnswers) {
  // Members nobody asks for are ignored; optional null and absent are both absent.
  auto a = call("gallery_list", Json{{"eventId", "e1"}, {"limit", 50}, {"offset", 0}, {"mediaType", nullptr}, {"extra", 1}});
  ASSERT_TRUE(a.has_value());
  EXPECT_EQ(a->dump(), R"({"event":"e1","limit":50,"offset":0,"type":null})");

  // Here left is null and top is missing, so both count as -1.
  EXPECT_EQ(call("content_show", Json{{"left", nullptr}})->get<double>(), -2);
  // The integer 3 is accepted where a double is expected.
  EXPECT_EQ(call("content_show", Json{{"left", 3}, {"top", 2.5}})->get<double>(), 5.5);
  EXPECT_EQ(call("create_event", Json{{"payload", nullptr}})->dump(), "null");
  EXPECT_EQ(call("album_delete", Json{{"eventId", "e"}, {"albumId", 3}, {"deleteWithMedia", false}})->dump(), "null");
  EXPECT_EQ(call("check_files", Json{{"files", Json::array({Json{{"size", 2}, {"filename", "a"}}})}})->dump(),
            R"([{"filename":"a","size":2}])");
  EXPECT_EQ(call("sync_cmd", Json::object())->dump(), R"("now")");
}

// The page gets text (a command's own passes unchanged, a tree is written
// once); callers in the program get a tree, key order kept.
TEST_F(DispatcherTest, EachCallerGetsTheAnswerInTheFormItReads) {
  struct Case {
    std::string name;
    Json payload;
    std::string text;  // what the page gets; "error: ..." for an error text
    std::string tree;  // what a caller in the program gets, written out
  };
  const Case cases[] = {
      {"ready_text", Json::object(), R"({"b":1,"a":"\u00e9 \"x\""})", "{\"b\":1,\"a\":\"é \\\"x\\\"\"}"},
      {"gallery_list", Json{{"eventId", "\u00e9"}, {"limit", 1}, {"offset", 0}},
       "{\"event\":\"\u00e9\",\"limit\":1,\"offset\":0,\"type\":null}",
       "{\"event\":\"\u00e9\",\"limit\":1,\"offset\":0,\"type\":null}"},
      {"sync_cmd", Json::object(), R"("now")", R"("now")"},
      {"fails", Json::object(), R"(error: backend 409: {"detail":"taken"})", R"(error: backend 409: {"detail":"taken"})"},
      {"broken_text", Json::object(), R"({"a":)", "error: the command wrote an answer that is not JSON"},
  };
  // Serves both answer types. The branch has to be if constexpr, because a string has no dump()
  // and the untaken branch would not compile.
  auto shown = [](const auto& answer) {
    if (!answer) return "error: " + answer.error();
    if constexpr (std::is_same_v<std::remove_cvref_t<decltype(*answer)>, std::string>) {
      return *answer;
    } else {
      return answer->dump();
    }
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shown(testkit::call_text(dispatcher, c.name, c.payload)), c.text) << c.name;
    EXPECT_EQ(shown(call(c.name, c.payload)), c.tree) << c.name;
  }
  // Comes last because after it the dispatcher refuses every call the loop above makes.
  dispatcher.stop_accepting();
  EXPECT_EQ(testkit::call_text(dispatcher, "ready_text"), TextAnswer(std::unexpected(Dispatcher::kClosedText)));
}

TEST_F(DispatcherTest, FailuresBecomeOneText) {
  EXPECT_EQ(error("fails", Json::object()), R"(backend 409: {"detail":"taken"})");
  EXPECT_NE(error("throws", Json::object()).find("boom"), std::string::npos);
  // Must run before manage(): the same call succeeds once a state is there.
  EXPECT_NE(error("needs_state", Json::object()).find("state not managed"), std::string::npos);
  dispatcher.manage(std::make_shared<AppState>());
  EXPECT_TRUE(call("needs_state", Json::object()).has_value());
}

TEST_F(DispatcherTest, ConcurrentCallsEachGetTheirOwnAnswer) {
  constexpr int kCalls = 10;
  // Sized before the first call and never resized, because the callbacks hold it by reference. A
  // second answer to one call would make set_value throw.
  std::vector<std::promise<Answer>> answers(kCalls);
  for (int i = 0; i < kCalls; ++i) {
    dispatcher.invoke_handler(Invocation{"echo_text", Json{{"eventId", std::to_string(i)}}, "main",
                                         [&, i](Answer a) { answers[i].set_value(std::move(a)); }});
  }
  // Waiting for all ten futures also keeps the promises alive until each callback has set its own.
  for (int i = 0; i < kCalls; ++i) {
    EXPECT_EQ(answers[i].get_future().get()->get<std::string>(), std::to_string(i));
  }
}

}  // namespace
}  // namespace fennick::lib

namespace fennick::lib {
namespace {

// A command that runs until the test releases it.
runtime::Notifier& release_slow() {
  // One notifier shared by both tests below. Each lets slow start once and releases it once; a
  // spare release could let the next test's command finish early.
  static runtime::Notifier release;
  return release;
}
Result<std::string> slow() {
  release_slow().wait();
  return std::string("done");
}

TEST(DispatcherShutdownTest, StopsTakingCommandsWaitsBoundedAndRunningOnesOutliveIt) {
  // Held by pointer so that the test can destroy it while its command is still running.
  auto dispatcher = std::make_unique<Dispatcher>(std::vector<Command>{command("slow", {}, &slow)});
  std::promise<Answer> slow_answer;
  ASSERT_TRUE(dispatcher->invoke_handler(
      Invocation{"slow", Json::object(), "main", [&](Answer a) { slow_answer.set_value(std::move(a)); }}));

  dispatcher->stop_accepting();
  // The refused call never reaches slow, so the single release further down is enough.
  EXPECT_EQ(testkit::error_of(*dispatcher, "slow"), Dispatcher::kClosedText);
  int turns = 0;
  // The command is still held, so the wait has to give up after its 30 ms and report false.
  EXPECT_FALSE(dispatcher->wait_idle(std::chrono::milliseconds(30), [&] { ++turns; }));
  EXPECT_GT(turns, 0) << "the caller gets its turns while waiting";

  // The running command holds nothing of the object it came through.
  dispatcher.reset();
  // Released only after the dispatcher is gone, so the answer has to be delivered without it.
  release_slow().notify_one();
  EXPECT_EQ(slow_answer.get_future().get().value(), "done");
}

TEST(DispatcherShutdownTest, WaitIdleReturnsOnceTheLastAnswerIsOut) {
  Dispatcher dispatcher({command("slow", {}, &slow)});
  // With nothing running, even a wait of zero succeeds.
  EXPECT_TRUE(dispatcher.wait_idle(std::chrono::milliseconds(0)));
  std::promise<Answer> answer;
  dispatcher.invoke_handler(Invocation{"slow", Json::object(), "main", [&](Answer a) { answer.set_value(std::move(a)); }});
  // This may come before slow has reached its wait, so the test relies on the notifier keeping the
  // release until then.
  release_slow().notify_one();
  EXPECT_TRUE(dispatcher.wait_idle(std::chrono::seconds(30)));
  // Asks without waiting: the callback must already have run when wait_idle returned, not merely
  // the command's function.
  EXPECT_EQ(answer.get_future().wait_for(std::chrono::seconds(0)), std::future_status::ready);
}

}  // namespace
}  // namespace fennick::lib
