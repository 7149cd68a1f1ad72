/*
 * Describes the build target, not the running machine: the preprocessor picks each answer at
 * compile time.
 */
#include "version/version.hpp"

#include "version/build_config.hpp"

namespace torvane::version {

std::string_view OS() {
#if defined(_WIN32)
  return "windows";
#elif defined(__APPLE__)
  return "darwin";
#else
  return "linux";
#endif
}

std::string_view Arch() {
#if defined(__x86_64__) || defined(_M_X64)
  return "amd64";
#elif defined(__aarch64__) || defined(_M_ARM64)
  return "arm64";
#else
#error "unsupported architecture"
#endif
}

std::string_view PlatformKey() {
#if defined(_WIN32)
#define TORVANE_OS_WORD "windows"
#elif defined(__APPLE__)
#define TORVANE_OS_WORD "darwin"
#else
#define TORVANE_OS_WORD "linux"
#endif
#if defined(__x86_64__) || defined(_M_X64)
  return TORVANE_OS_WORD "-amd64";
#else
  // Needs no check of its own, because the #error in Arch stops the build on other architectures.
  return TORVANE_OS_WORD "-arm64";
#endif
}

std::string_view Toolchain() {
#if defined(__clang__)
  // Clang is tested first because it usually defines __GNUC__ too.
  return "clang " __clang_version__;
#elif defined(__GNUC__)
  return "g++ " __VERSION__;
#else
  return build::kCompiler;
#endif
}

}  // namespace torvane::version
