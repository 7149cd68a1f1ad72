// A signing key made once per fuzzing process, for inputs that need a valid signature.
#pragma once

#include <cstdlib>
#include <utility>

#include "package_writer.hpp"

inline const torvane::tplugin::SigningKey& HarnessKey() {
  static const torvane::tplugin::SigningKey key = [] {
    auto k = torvane::tplugin::SigningKey::Generate();
    if (!k) std::abort();
    return std::move(*k);
  }();
  return key;
}
