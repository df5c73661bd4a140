// Entry point of Fennick Desktop.
#include "lib/shell/run.hpp"

int main() { return fennick::lib::run(); }
