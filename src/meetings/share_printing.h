#pragma once
// For tests: a plan printed as its file, so a failed comparison shows it.
#include <ostream>

#include "meetings/share_plan.h"

namespace plappino::meetings {

inline void PrintTo(const Share& share, std::ostream* out) { *out << serialize_share(share); }

}  // namespace plappino::meetings
