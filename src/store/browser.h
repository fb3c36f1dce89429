#pragma once
// Whether a front application is a web browser (its window title is read
// only then).
#include <string_view>

namespace plappino::store {

// True for one of the known browsers' identifiers, compared trimmed and in
// lower case, or one of them followed by "." and a further component (beta
// and developer editions).
bool is_browser(std::string_view bundle_identifier);

}  // namespace plappino::store
