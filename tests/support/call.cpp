/*
 * Turns the dispatcher's callback replies into plain return values. Each call passes an Invocation
 * whose callback fulfils a promise, then blocks on its future without a time limit. The JSON and
 * text variants fill different callback slots, and error_of builds on the JSON one.
 */
#include "support/call.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>

namespace fennick::testkit {

lib::Answer call(lib::Dispatcher& dispatcher, const std::string& name, lib::Payload args) {
  // The callback co-owns the promise and the counter, so a second reply arriving after the return
  // still finds them alive.
  auto answer = std::make_shared<std::promise<lib::Answer>>();
  auto replies = std::make_shared<std::atomic<int>>(0);
  bool known = dispatcher.invoke_handler(lib::Invocation{name, std::move(args), "main", [answer, replies](lib::Answer a) {
                                                           // A second set_value would throw, so later replies
                                                           // are only counted.
                                                           if (++*replies == 1) answer->set_value(std::move(a));
                                                         }});
  // Leaves before get(), which would wait forever for a command nobody answers.
  if (!known) return std::unexpected(lib::Dispatcher::not_found_text(name));
  lib::Answer got = answer->get_future().get();
  EXPECT_EQ(replies->load(), 1) << name << " answered more than once";
  return got;
}

lib::TextAnswer call_text(lib::Dispatcher& dispatcher, const std::string& name, lib::Payload args) {
  auto answer = std::make_shared<std::promise<lib::TextAnswer>>();
  auto replies = std::make_shared<std::atomic<int>>(0);
  lib::Invocation invocation{name, std::move(args), "main", nullptr, [answer, replies](lib::TextAnswer a) {
                               if (++*replies == 1) answer->set_value(std::move(a));
                             }};
  if (!dispatcher.invoke_handler(std::move(invocation))) return std::unexpected(lib::Dispatcher::not_found_text(name));
  lib::TextAnswer got = answer->get_future().get();
  EXPECT_EQ(replies->load(), 1) << name << " answered more than once";
  return got;
}

std::string error_of(lib::Dispatcher& dispatcher, const std::string& name, lib::Payload args) {
  auto got = call(dispatcher, name, std::move(args));
  EXPECT_FALSE(got.has_value()) << name << " answered " << got->dump();
  return got ? std::string() : got.error();
}

}  // namespace fennick::testkit
