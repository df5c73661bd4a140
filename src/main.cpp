// Entry point of Fennick Desktop.
#include "shell/run.hpp"

int main() { return fennick::lib::run(); }
