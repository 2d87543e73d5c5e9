#pragma once

// A stand-in for the capture program in the bridge's tests. It follows the script in the environment variable
// CAPTURE_STAND_IN (steps separated by ";"; without one it acts as a capture program that streams silence):
//   err:TEXT     writes TEXT to standard error (escapes: \r \n \\ \; \xHH)
//   err-fill:N   writes N letters "x" to standard error in one write
//   out:N        writes N bytes to standard output in one write; byte k of the whole output is k % 251
//   stream       writes a 3840-byte block of zeros every 10 ms until a write fails (then exit code 0)
//   args         writes each argument after the program path to standard output, each followed by a NUL
//   watch-input  from now on, the end of standard input ends the program with exit code 0 (another thread)
//   wait-input   reads standard input until it ends
//   sleep:MS     pauses
//   mark:NAME    creates the file NAME, holding the process id, in the report folder (below)
//   exit:N       ends with exit code N (the script's end is exit code 0)
// When CAPTURE_STAND_IN_REPORT names a folder, the stand-in first writes a file named after its process id
// there, holding its arguments after the program path, each followed by a NUL.

#include <cstdint>
#include <string>
#include <vector>

namespace stand_in {

// The platform's entry gives the UTF-8 arguments (program path first) and the process id.
int run(const std::vector<std::string>& args, std::uint64_t process_id);

}  // namespace stand_in
