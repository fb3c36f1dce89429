#pragma once
// Dictations whose text reached the person although their record could not
// be written (a full disk). The result task pastes such a text from the
// record kept in memory (unsaved_meta.h); the worker, which writes that
// record once there is room, must not hand the text out again: no history
// entry of its own, no clipboard, no notice. Ends with the process, as the
// kept record does.
#include <filesystem>

namespace plappino::recordings {

// The text of the record kept for `folder` has been delivered.
void note_delivered_unsaved(const std::filesystem::path& folder);

// Whether the text of `folder` was delivered before its record was written;
// forgets it, for its record is written now.
bool take_delivered_unsaved(const std::filesystem::path& folder);

// Forgets `folder`: it is gone.
void forget_delivered_unsaved(const std::filesystem::path& folder);

}  // namespace plappino::recordings
