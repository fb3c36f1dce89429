#pragma once
// Failures are values: a Result carries either the value or the German
// sentence the person sees.
#include <expected>
#include <string>
#include <utility>

namespace plappino {

template <class T>
using Result = std::expected<T, std::string>;

// The failure half of a Result, for `return fail("Konnte nicht speichern.");`.
inline std::unexpected<std::string> fail(std::string text) {
  return std::unexpected<std::string>(std::move(text));
}

// Passes the failure of `expr` on to the caller; otherwise yields its value.
// Statement-expression (GNU) so it works inside any function returning Result.
#define PLAPPINO_TRY(expr)                                        \
  ({                                                              \
    auto plappino_try_result_ = (expr);                           \
    if (!plappino_try_result_)                                    \
      return std::unexpected(std::move(plappino_try_result_).error()); \
    std::move(plappino_try_result_).value();                      \
  })

}  // namespace plappino
