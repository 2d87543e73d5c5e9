/*
 * Runs the program's entry routine and returns its result as the process exit status.
 */
#include "desktop/program.hpp"

int main() {
    return desktop::process_entry();
}
