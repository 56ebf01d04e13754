#include "core/ports/platform.hpp"
#include "core/shell/run_application.hpp"

int main() {
  nodvane::platform::prepare_for_threads();
  return nodvane::run_application();
}
