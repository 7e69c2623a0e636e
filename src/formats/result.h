// A value or the text of the error that kept it from being made: how the loader's functions
// answer, instead of a flag and an out-parameter that could disagree.
#pragma once

#include <string>
#include <utility>
#include <variant>

// The error alternative of a Result; made by Failure(text).
struct ErrorText {
  std::string text;
};

inline ErrorText Failure(std::string strText) { return ErrorText{std::move(strText)}; }

template <typename T>
class Result {
 public:
  Result(T value) : m_content(std::in_place_index<0>, std::move(value)) {}          // NOLINT: implicit by design
  Result(ErrorText error) : m_content(std::in_place_index<1>, std::move(error)) {}  // NOLINT

  bool HasValue() const { return m_content.index() == 0; }
  explicit operator bool() const { return HasValue(); }
  // Only when HasValue().
  const T& Value() const& { return std::get<0>(m_content); }
  T& Value() & { return std::get<0>(m_content); }
  T&& Value() && { return std::get<0>(std::move(m_content)); }
  // "" when it holds a value.
  const std::string& Error() const {
    static const std::string kNone;
    return HasValue() ? kNone : std::get<1>(m_content).text;
  }

 private:
  std::variant<T, ErrorText> m_content;
};
