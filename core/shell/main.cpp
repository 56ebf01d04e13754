#include "core/shell/run_application.hpp"

int main() {
  return nodvane::run_application();
}
