// The stand-in's model of the service: the endpoints the program calls,
// installed on a Server. Each area of the service adds its routes here.
#pragma once

#include "standin/server.hpp"

namespace fennick::standin {

// Installs every endpoint the stand-in knows.
void install_service(Server& server);

}  // namespace fennick::standin
