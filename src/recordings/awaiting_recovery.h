#pragma once
// Recordings an earlier run left that start-up recovery has not recovered
// yet: their open parts are not closed, and a crashed one still says
// "recording". The worker leaves them alone until recovery is done with
// them, so a meeting a crash ended is never taken for one that records
// now. Ends with the process; the next start recovers again.
#include <set>
#include <string>

namespace plappino::recordings {

// The folders (by name) recovery is to take.
void await_recovery(const std::set<std::string>& names);

// Recovery is done with `name` (recovered, or no recording).
void recovery_done(const std::string& name);

bool awaits_recovery(const std::string& name);

}  // namespace plappino::recordings
