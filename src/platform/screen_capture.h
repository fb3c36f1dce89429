#pragma once
// The screen-recording permission that capturing the computer's own sound
// needs. With the sound server it is always granted; the simulated one is
// granted unless a test says otherwise.
namespace plappino::platform {

// Whether the permission is granted, without asking.
bool screen_capture_preflight();
// Asks for the permission (the system shows its request once); whether granted now.
bool screen_capture_request();

namespace screen_capture_sim {

// Granted, no requests seen, requests grant nothing.
void reset();
void set_allowed(bool allowed);
void request_grants(bool grants);
int requests();

}  // namespace screen_capture_sim

}  // namespace plappino::platform
