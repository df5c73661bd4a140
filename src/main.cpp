// Entry point of Fennick Desktop.
#include "shell/run.hpp"

int main() {
  fennick::lib::run();
  return 0;
}
