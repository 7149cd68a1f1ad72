// Instants with the zone offset they were taken or read in, as RFC 3339 text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "core/rfc3339.hpp"

namespace torvane::secrets {

class Timestamp {
 public:
  // Unix seconds of 0001-01-01T00:00:00Z, the zero time.
  static constexpr int64_t kZeroSeconds = -62135596800;

  Timestamp() = default;  // the zero time
  Timestamp(int64_t unix_seconds, int32_t nanos, int32_t offset_seconds)
      : seconds_(unix_seconds), nanos_(nanos), offset_(offset_seconds) {}

  // The clock's current time with the local zone offset.
  static Timestamp Now();

  bool IsZero() const { return seconds_ == kZeroSeconds && nanos_ == 0; }
  int64_t UnixSeconds() const { return seconds_; }
  int32_t Nanos() const { return nanos_; }
  int32_t OffsetSeconds() const { return offset_; }

  // Wall-clock fields in the stored offset.
  rfc3339::DateTime Civil() const;
  // "2006-01-02T15:04:05.999999999Z07:00": trailing zeros of the fraction dropped,
  // "Z" for a zero offset.
  std::string RFC3339() const;
  // "2006-01-02 15:04" and "2006-01-02", in the stored offset.
  std::string DateTimeMinutes() const;
  std::string Date() const;

  // Same instant and same offset.
  bool operator==(const Timestamp&) const = default;

 private:
  int64_t seconds_ = kZeroSeconds;
  int32_t nanos_ = 0;
  int32_t offset_ = 0;
};

// Strict RFC 3339 date-time (four-digit year, optional fraction, "Z" or ±hh:mm); the
// offset of the text is kept.
Result<Timestamp> ParseRFC3339(std::string_view s);

}  // namespace torvane::secrets
