#pragma once
// The main window's state: what `get_state` answers, gathered at every call
// from CoreState and the stored files under one hold of the CoreState lock,
// so the window sees one consistent moment.
#include "app/app_handle.h"
#include "base/json.h"

namespace plappino::app {

// The ViewState object, members in the page's order. Runs on the main
// thread (the key names of the layout are refreshed only there).
Json get_state(const AppHandle& app);

}  // namespace plappino::app
