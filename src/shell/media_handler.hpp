// The local media server on both of the host's roads (the fnkmedia scheme and
// the loopback media origin), asking the catalog which files it may serve.
#pragma once

#include <memory>

#include "platform/host/media.hpp"

namespace fennick::catalog {
class Catalog;
}

namespace fennick::lib {

host::MediaHandler local_media_handler(std::shared_ptr<catalog::Catalog> catalog);

}  // namespace fennick::lib
