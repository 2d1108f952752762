#pragma once

#include <bit>
#include <climits>
#include <concepts>
#include <cstdint>
#include <optional>

#include "common/base/result_code.h"
#include "common/io/bit_read_buffer.h"
#include "common/io/buffer_bit_writer.h"

namespace quarvel {

// Every header is described once, by a function template that is given a HeaderSyntaxWriter with a constant
// structure or a HeaderSyntaxReader with an empty one. Both refuse a value outside the range beside its element.

// The values that a field may hold. The stream carries the value minus `bias`.
struct Range {
  int min = 0;
  int max = INT_MAX;
  int bias = 0;
  ResultCode refusal = ResultCode::InvalidValue;
};

inline constexpr Range kAnyUnsigned;
inline constexpr Range kAnySigned = {-INT_MAX, INT_MAX};

// For the elements whose name ends in _minus1, _minus4 and so on.
constexpr Range biased(int min, int max) { return {min, max, min}; }
// For elements where other values exist, but not in this codec.
constexpr Range supported(Range range) { return {range.min, range.max, range.bias, ResultCode::Failure}; }
constexpr Range supported(int min, int max) { return supported({min, max}); }

// Ceil(Log2(count)).
constexpr int bitsForValuesBelow(int count) { return static_cast<int>(std::bit_width(count - 1U)); }

// Picks the walk of a structure, be it constant or not.
template <class T, class Structure>
concept Holds = std::derived_from<T, Structure>;

// What both directions share: the range check, and the name of the element at which a walk failed.
class HeaderSyntax {
 public:
  ResultCode require(bool condition, const char* element, ResultCode refusal = ResultCode::InvalidValue) {
    if (condition) return ResultCode::Ok;
    m_pcFailedElement = element;
    return refusal;
  }
  // For a value that the standard allows, but this codec does not take.
  ResultCode requireSupported(int64_t value, bool condition, const char* element) {
    if (!condition) m_oUnsupportedValue = value;
    return require(condition, element, ResultCode::Failure);
  }
  const char* getFailedElement() const { return m_pcFailedElement; }
  // Set when the walk failed at such a value.
  std::optional<int64_t> getUnsupportedValue() const { return m_oUnsupportedValue; }

 protected:
  ResultCode check(int64_t value, Range range, const char* element) {
    const bool inRange = value >= range.min && value <= range.max;
    // The value as coded, which the element's name describes.
    if (range.refusal == ResultCode::Failure) return requireSupported(value - range.bias, inRange, element);
    return require(inRange, element, range.refusal);
  }
  static constexpr Range fitting(int bits) { return {0, static_cast<int>((int64_t{1} << bits) - 1)}; }

 private:
  const char* m_pcFailedElement = "";
  std::optional<int64_t> m_oUnsupportedValue;
};

// Writes header elements. Fields may be integers or enumerations; u(n) has at most 31 bits.
class HeaderSyntaxWriter : public HeaderSyntax {
 public:
  static constexpr bool kReading = false;

  explicit HeaderSyntaxWriter(BufferBitWriter& bits) : m_rcBits(bits) {}

  ResultCode flag(bool value, const char*) {
    m_rcBits.writeFlag(value);
    return ResultCode::Ok;
  }
  template <class T>
  ResultCode u(T value, int bits, Range range, const char* element) {
    TRY(check(static_cast<int>(value), range, element));
    m_rcBits.writeBits(static_cast<int>(value) - range.bias, bits);
    return ResultCode::Ok;
  }
  template <class T>
  ResultCode u(T value, int bits, const char* element) {
    return u(value, bits, fitting(bits), element);
  }
  template <class T>
  ResultCode ue(T value, Range range, const char* element) {
    TRY(check(static_cast<int>(value), range, element));
    m_rcBits.writeUe(static_cast<int>(value) - range.bias);
    return ResultCode::Ok;
  }
  ResultCode se(int value, Range range, const char* element) {
    TRY(check(value, range, element));
    m_rcBits.writeSe(value - range.bias);
    return ResultCode::Ok;
  }

  // A field that the stream carries only in another form gets its value when reading.
  template <class T, class U>
  void derive(const T&, const U&) {}
  // Gives a list the length that the stream implies.
  template <class List>
  ResultCode resize(const List& list, int count, const char* element) {
    return require(static_cast<int>(list.size()) == count, element, ResultCode::Failure);
  }
  // Whether an optional ending is there.
  bool hasTail(bool wanted) const { return wanted; }

  BufferBitWriter& getBits() { return m_rcBits; }

 private:
  BufferBitWriter& m_rcBits;
};

// The mirror of HeaderSyntaxWriter. A field is only ever given a value within its range.
class HeaderSyntaxReader : public HeaderSyntax {
 public:
  static constexpr bool kReading = true;

  explicit HeaderSyntaxReader(BitReadBuffer& bits) : m_rcBits(bits) {}

  ResultCode flag(bool& value, const char* element) { return store(value, m_rcBits.get(1), {0, 1}, element); }
  template <class T>
  ResultCode u(T& value, int bits, Range range, const char* element) {
    return store(value, m_rcBits.get(bits), range, element);
  }
  template <class T>
  ResultCode u(T& value, int bits, const char* element) {
    return u(value, bits, fitting(bits), element);
  }
  template <class T>
  ResultCode ue(T& value, Range range, const char* element) {
    return store(value, m_rcBits.getUe(), range, element);
  }
  ResultCode se(int& value, Range range, const char* element) { return store(value, m_rcBits.getSe(), range, element); }

  template <class T, class U>
  void derive(T& field, const U& value) {
    field = value;
  }
  // Every entry takes at least a bit, so memory follows the size of the unit and not a claimed count.
  template <class List>
  ResultCode resize(List& list, int count, const char* element) {
    TRY(require(count <= m_rcBits.getBitsLeft(), element, ResultCode::OutOfBits));
    list.resize(count);
    return ResultCode::Ok;
  }
  bool hasTail(bool) const { return m_rcBits.hasMoreRbspData(); }

  BitReadBuffer& getBits() { return m_rcBits; }

 private:
  template <class T>
  ResultCode store(T& field, int64_t coded, Range range, const char* element) {
    TRY(require(!m_rcBits.hasRunDry(), element, ResultCode::OutOfBits));
    TRY(check(coded + range.bias, range, element));
    field = static_cast<T>(coded + range.bias);
    return ResultCode::Ok;
  }

  BitReadBuffer& m_rcBits;
};

// The length of a list, as ue(v).
template <class Syntax, class List>
ResultCode walkCount(Syntax& s, List& list, Range range, const char* element) {
  int count = static_cast<int>(list.size());
  TRY(s.ue(count, range, element));
  return s.resize(list, count, element);
}

// The length of a list and then its values, all as ue(v).
template <class Syntax, class List>
ResultCode walkUeList(Syntax& s, List& list, Range countRange, const char* element) {
  TRY(walkCount(s, list, countRange, element));
  for (auto& value : list) TRY(s.ue(value, kAnyUnsigned, element));
  return ResultCode::Ok;
}

// A u(n) element of which only the value 0 is supported.
template <class Syntax>
ResultCode walkZeroBits(Syntax& s, int bits, const char* element) {
  int value = 0;
  return s.u(value, bits, supported(0, 0), element);
}

// The two directions of a member structure that has write and read operations of its own.
template <class Structure, class... Arguments>
ResultCode walkMember(HeaderSyntaxWriter& s, const Structure& member, const Arguments&... arguments) {
  return member.write(s, arguments...);
}
template <class Structure, class... Arguments>
ResultCode walkMember(HeaderSyntaxReader& s, Structure& member, const Arguments&... arguments) {
  return member.read(s, arguments...);
}

}  // namespace quarvel
