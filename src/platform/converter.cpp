/*
 * Counts the living ScopedFailingConverter objects, so that scopes may nest: conversions count as
 * failing until the last one is gone.
 */
#include "platform/converter.h"

#include <atomic>

namespace plappino::platform {

namespace {

std::atomic<int>& failing_scopes() {
  // Never deleted, so the count stays usable while other static objects are destroyed at exit.
  static auto& count = *new std::atomic<int>(0);
  return count;
}

}  // namespace

ScopedFailingConverter::ScopedFailingConverter() { failing_scopes().fetch_add(1); }
ScopedFailingConverter::~ScopedFailingConverter() { failing_scopes().fetch_sub(1); }

bool converter_failing() { return failing_scopes().load() > 0; }

}  // namespace plappino::platform
