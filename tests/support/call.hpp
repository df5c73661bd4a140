// One command through a real dispatcher, as the interface invokes it: waits for
// its answer and checks that it is answered exactly once.
#pragma once

#include <string>

#include "lib/dispatcher.hpp"

namespace fennick::testkit {

// An unknown command answers Dispatcher::not_found_text(name).
lib::Answer call(lib::Dispatcher& dispatcher, const std::string& name,
                 lib::Payload args = lib::Json::object());

// The same call as the page's bridge makes it: the answer as JSON text.
lib::TextAnswer call_text(lib::Dispatcher& dispatcher, const std::string& name,
                          lib::Payload args = lib::Json::object());

// The error text of a call that must fail (a failed expectation otherwise).
std::string error_of(lib::Dispatcher& dispatcher, const std::string& name,
                     lib::Payload args = lib::Json::object());

}  // namespace fennick::testkit
