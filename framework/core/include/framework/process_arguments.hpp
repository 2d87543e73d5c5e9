#pragma once

#include <string>
#include <vector>

namespace fw {

// The arguments this process was started with, argument 0 included, read from the system each time it is
// called. On Linux they are the raw bytes the process received; on Windows the command line split the way the
// system splits it and converted to UTF-8. Empty when the system does not give them.
std::vector<std::string> process_arguments();

}  // namespace fw
