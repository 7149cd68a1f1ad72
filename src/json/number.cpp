// Shortest round-trip number text.
#include "json/number.hpp"

#include <charconv>
#include <cmath>
#include <system_error>

namespace torvane::json {

std::string FormatDouble(double d) {
  if (!std::isfinite(d)) return "null";
  char buf[64];
  double a = std::fabs(d);
  bool exponent = a != 0 && (a < 1e-6 || a >= 1e21);
  auto res = std::to_chars(buf, buf + sizeof buf, d,
                           exponent ? std::chars_format::scientific : std::chars_format::fixed);
  std::string out(buf, res.ptr);
  if (exponent) {
    // "1e-07" -> "1e-7"
    size_t n = out.size();
    if (n >= 4 && out[n - 4] == 'e' && out[n - 3] == '-' && out[n - 2] == '0') out.erase(n - 2, 1);
  }
  return out;
}

bool ExactInt64(std::string_view text, int64_t& out) {
  size_t i = 0;
  bool negative = i < text.size() && text[i] == '-';
  if (negative) ++i;
  // All significant digits, and the power of ten that scales them.
  std::string digits;
  int64_t scale = 0;
  bool fraction = false;
  for (; i < text.size() && text[i] != 'e' && text[i] != 'E'; ++i) {
    if (text[i] == '.') {
      fraction = true;
      continue;
    }
    if (text[i] < '0' || text[i] > '9') return false;
    if (!(digits.empty() && text[i] == '0')) digits.push_back(text[i]);
    if (fraction) --scale;
  }
  if (i < text.size()) {
    int64_t e = 0;
    const char* first = text.data() + i + 1;
    if (first < text.data() + text.size() && *first == '+') ++first;
    auto res = std::from_chars(first, text.data() + text.size(), e);
    if (res.ec != std::errc() || res.ptr != text.data() + text.size()) {
      // An exponent beyond int64 only matters when there are digits to scale.
      if (digits.empty()) {
        out = 0;
        return true;
      }
      return false;
    }
    // Past this bound the value is out of range or not whole, whatever the digits; the bound
    // also keeps the scale arithmetic below from overflowing.
    const auto bound = static_cast<int64_t>(text.size()) + 20;
    if (e > bound || e < -bound) {
      if (digits.empty()) {
        out = 0;
        return true;
      }
      return false;
    }
    scale += e;
  }
  while (!digits.empty() && digits.back() == '0') {
    digits.pop_back();
    ++scale;
  }
  if (digits.empty()) {
    out = 0;
    return true;
  }
  if (scale < 0 || static_cast<int64_t>(digits.size()) + scale > 19) return false;
  __int128 value = 0;
  for (char c : digits) value = value * 10 + (c - '0');
  for (int64_t k = 0; k < scale; ++k) value *= 10;
  if (negative) value = -value;
  if (value > INT64_MAX || value < INT64_MIN) return false;
  out = static_cast<int64_t>(value);
  return true;
}

}  // namespace torvane::json
