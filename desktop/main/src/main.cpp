#include "desktop/program.hpp"

int main(int argc, char** argv) {
    return desktop::process_entry(argc, argv);
}
