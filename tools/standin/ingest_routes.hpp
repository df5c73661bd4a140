// The stand-in's answers for import: the duplicate check of local files
// against an event's media.
#pragma once

#include "standin/server.hpp"

namespace fennick::standin {

// POST /events/{id}/media/check-duplicates with {"files": [{filename, size}]}
// answers {"results": [{filename, size, duplicate}]}, one per file in order:
// a duplicate when the event holds a medium of that name and size.
void install_ingest_routes(Server& server);

}  // namespace fennick::standin
