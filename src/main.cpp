// Entry point of Fennick Desktop.
#include "lib/shell/run.hpp"

int main() {
  fennick::lib::run();
  return 0;
}
