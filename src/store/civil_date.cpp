/*
 * Converts between day numbers counted from 1970-01-01 and calendar dates, and formats a stored
 * time as the date of its UTC day. Both directions count years from March, so January and February
 * belong to the year before until the last step.
 */
#include "store/civil_date.h"

#include <cstdio>

namespace plappino::store {

// Days to civil over 400-year eras of 146,097 days, counted from 0000-03-01
// so that the leap day falls at the end of each computed year.
CivilDate civil_from_days(std::int64_t days) {
  const std::int64_t z = days + 719468;
  // Integer division rounds towards zero, so negative values are shifted first to round down: z =
  // -1 gives era -1 and day_of_era 146096.
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t day_of_era = z - era * 146097;                                                  // [0, 146096]
  const std::int64_t year_of_era = (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;  // [0, 399]
  const std::int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);  // [0, 365]
  const std::int64_t shifted_month = (5 * day_of_year + 2) / 153;                                   // [0, 11], March first
  // For day 0, z is 719468, era 4, year_of_era 369, day_of_year 306 and shifted_month 10, which
  // gives day 1, month 1 and year 369 + 1600 + 1 = 1970.
  const auto day = static_cast<unsigned>(day_of_year - (153 * shifted_month + 2) / 5 + 1);
  const auto month = static_cast<unsigned>(shifted_month < 10 ? shifted_month + 3 : shifted_month - 9);
  const std::int64_t year = year_of_era + era * 400 + (month <= 2 ? 1 : 0);
  return CivilDate{year, month, day};
}

std::int64_t days_from_civil(const CivilDate& date) {
  const std::int64_t year = date.year - (date.month <= 2 ? 1 : 0);
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const std::int64_t year_of_era = year - era * 400;                                             // [0, 399]
  const std::int64_t shifted_month = date.month > 2 ? date.month - 3 : date.month + 9;           // [0, 11]
  const std::int64_t day_of_year = (153 * shifted_month + 2) / 5 + date.day - 1;                  // [0, 365]
  const std::int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + day_of_era - 719468;
}

std::string format_date(std::uint64_t ms) {
  // The division drops the time of day: 86,399,999 ms is still day 0.
  const auto date = civil_from_days(static_cast<std::int64_t>(ms / 86'400'000));
  char text[48];
  std::snprintf(text, sizeof text, "%02u.%02u.%lld", date.day, date.month, static_cast<long long>(date.year));
  return text;
}

}  // namespace plappino::store
