#include <signal.h>
#include <unistd.h>

#include "../stand_in.hpp"

int main(int argc, char** argv) {
    // A reader that went away shows as a failed write, as in the capture program.
    signal(SIGPIPE, SIG_IGN);
    return stand_in::run(std::vector<std::string>(argv, argv + argc), static_cast<std::uint64_t>(getpid()));
}
