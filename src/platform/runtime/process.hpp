// Settings of the whole process, made once at start before any thread runs.
#pragma once

namespace fennick::runtime {

// SIGIO ignored: a file lease we hold (the watch's and the temporary-file
// sweep's open checks) makes the kernel send it when another process opens
// the file, and its default action ends the process. The soft limit of open
// descriptors raised to the hard limit, so the descriptors of the catalog,
// uploads and downloads are not the first to run out.
void set_process_defaults();

}  // namespace fennick::runtime
