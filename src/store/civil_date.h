#pragma once
// Calendar dates of stored times, in UTC, for file names and texts.
#include <cstdint>
#include <string>

namespace plappino::store {

struct CivilDate {
  std::int64_t year = 1970;
  unsigned month = 1;  // 1..12
  unsigned day = 1;    // 1..31

  bool operator==(const CivilDate&) const = default;
};

// The proleptic Gregorian date `days` days after 1970-01-01 (before it when negative).
CivilDate civil_from_days(std::int64_t days);
// The days from 1970-01-01 to `date` (negative before it); the inverse of
// civil_from_days for valid dates.
std::int64_t days_from_civil(const CivilDate& date);

// "DD.MM.YYYY" of the UTC day of `ms` (ms since 1970); the time of day and
// the local time zone play no part.
std::string format_date(std::uint64_t ms);

}  // namespace plappino::store
