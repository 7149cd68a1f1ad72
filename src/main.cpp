/*
 * Runs platform start-up, then returns the command's result as exit status.
 */
#include "cmd/root.hpp"
#include "platform/startup.hpp"

int main(int argc, char** argv) {
  torvane::platform::StartUp(argc, argv);
  return torvane::cmd::Execute(argc, argv);
}
