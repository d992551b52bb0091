#pragma once
// The little of COM the system uses: a per-thread CoInitialize count and two scriptable objects,
// "VBScript.RegExp" (on Boost.Regex) and "Adodb.Stream" (decoding through iconv), reached by
// property and method names. A failed call yields an empty value and never throws.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tsly {

class ComObject;
using ComObjectPtr = std::shared_ptr<ComObject>;

// A VARIANT: empty, a VARIANT_BOOL, an integer, a double, a string (UTF-16), a byte array or an
// object reference.
struct ComVariant {
  std::variant<std::monostate, bool, std::int64_t, double, std::u16string, std::string, ComObjectPtr>
      value;

  ComVariant() = default;
  ComVariant(bool b) : value(b) {}
  ComVariant(int i) : value(static_cast<std::int64_t>(i)) {}
  ComVariant(std::int64_t i) : value(i) {}
  ComVariant(double d) : value(d) {}
  ComVariant(std::u16string s) : value(std::move(s)) {}
  ComVariant(const char16_t* s) : value(std::u16string(s)) {}
  static ComVariant FromBytes(std::string bytes) {
    ComVariant v;
    v.value = std::move(bytes);
    return v;
  }
  ComVariant(ComObjectPtr object) : value(std::move(object)) {}

  bool IsEmpty() const { return value.index() == 0; }
  // VBScript's conversions: a true VARIANT_BOOL reads as "-1", false as "0".
  std::u16string AsString() const;
  double AsNumber() const;
  bool AsBool() const;
  ComObjectPtr AsObject() const;
  const std::string* AsBytes() const { return std::get_if<std::string>(&value); }
};

class ComObject {
 public:
  virtual ~ComObject() = default;
  virtual bool SetProperty(std::string_view name, const ComVariant& value) = 0;
  virtual bool GetProperty(std::string_view name, ComVariant& value) = 0;
  virtual bool Call(std::string_view method, const std::vector<ComVariant>& args,
                    ComVariant& result) = 0;
};

// 0 (S_OK) for the first call on a thread, 1 (S_FALSE) when COM is already initialised there.
long CoInitialize(void* reserved);
void CoUninitialize();

// By ProgID ("VBScript.RegExp", "Adodb.Stream"); null when COM is not initialised on this thread
// or the ProgID is unknown.
ComObjectPtr ComObjectCreate(std::string_view progId);

// The run time's forms: an empty object or a failed call gives false or an empty value.
bool ComSetProperty(const ComObjectPtr& object, std::string_view name, const ComVariant& value);
ComVariant ComGetProperty(const ComObjectPtr& object, std::string_view name);
ComVariant ComCallMethod(const ComObjectPtr& object, std::string_view method,
                         const std::vector<ComVariant>& args = {});

}  // namespace tsly
