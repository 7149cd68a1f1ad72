// tplugin: makes, signs and checks torvane plugin packages.
#include <string>
#include <vector>

#include "commands.hpp"
#include "platform/startup.hpp"

int main(int argc, char** argv) {
  torvane::platform::StartUp(argc, argv);
  auto root = torvane::tplugin::NewTpluginCommand();
  // Execute has reported a failure (message and usage) on the error stream already.
  return root->Execute(std::vector<std::string>(argv + 1, argv + argc)) ? 0 : 1;
}
