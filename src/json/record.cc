/*
 * Holds the parts of reading that need no template: type errors, integer range checks and times. A
 * type error starts without a path, and InField adds one name at each record level on the way out.
 * An error in b inside a thus gets path b, then a.b. ReadInteger serves the different integer
 * widths through the limits its caller passes.
 */
#include "json/record.h"

namespace vmwp::json {
namespace {

class TypeErrorInfo final : public runtime::ErrorInfo {
 public:
  TypeErrorInfo(std::string value, std::string type, std::string path)
      : value_(std::move(value)), type_(std::move(type)), path_(std::move(path)) {}

  std::string Text() const override {
    std::string where = path_.empty() ? "value" : "field " + path_;
    return "json: cannot unmarshal " + value_ + " into " + where + " of type " + type_;
  }
  std::string TypeName() const override { return "*json.UnmarshalTypeError"; }

  runtime::Error WithParent(std::string_view name) const {
    std::string path(name);
    if (!path_.empty()) path += "." + path_;
    return runtime::Error(std::make_shared<TypeErrorInfo>(value_, type_, std::move(path)));
  }

 private:
  std::string value_;
  std::string type_;
  std::string path_;
};

}  // namespace

runtime::Error TypeError(const Value& v, std::string_view type) {
  std::string what = v.KindName();
  if (v.IsNumber()) what += " " + v.NumberText();
  return runtime::Error(std::make_shared<TypeErrorInfo>(what, std::string(type), ""));
}

runtime::Error InField(const runtime::Error& err, std::string_view name) {
  if (!err || name.empty()) return err;
  // Errors of other types, such as a time that does not parse, get no field path.
  if (auto* te = dynamic_cast<const TypeErrorInfo*>(err.Info())) return te->WithParent(name);
  return err;
}

runtime::Error ReadInteger(const Value& v, bool isSigned, int64_t min, uint64_t max,
                           std::string_view type, int64_t* s, uint64_t* u) {
  switch (v.kind()) {
    case Value::Kind::kInt: {
      int64_t x = v.AsInt();
      if (isSigned) {
        // The x > 0 test comes before the cast, as -1 cast to unsigned would exceed max. For int8
        // (-128 to 127), -1 passes and 200 fails.
        if (x < min || (x > 0 && static_cast<uint64_t>(x) > max)) return TypeError(v, type);
        *s = x;
      } else {
        if (x < 0 || static_cast<uint64_t>(x) > max) return TypeError(v, type);
        *u = static_cast<uint64_t>(x);
      }
      return {};
    }
    case Value::Kind::kUint: {
      uint64_t x = v.AsUint();
      // For signed types max is at most the int64 maximum, so the cast below keeps the value.
      if (x > max) return TypeError(v, type);
      if (isSigned) {
        *s = static_cast<int64_t>(x);
      } else {
        *u = x;
      }
      return {};
    }
    default:
      return TypeError(v, type);
  }
}

runtime::Error ReadTime(const Value& v, Time& out) {
  if (v.IsNull()) return {};
  if (v.kind() != Value::Kind::kString) return TypeError(v, "Time");
  runtime::Result<Time> t = ParseRFC3339(v.AsString());
  if (!t.ok()) return t.error();
  out = *t;
  return {};
}

}  // namespace vmwp::json
