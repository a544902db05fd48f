// Records described once, read and written by the same description.
//
// A record type T declares
//     static const json::Record<T>& JsonRecord();
// returning its fields in order, e.g.
//     static const json::Record<Host> r(json::Field("hostName", &Host::HostName),
//                                       json::Field("ip", &Host::IP, json::kOmitEmpty));
//
// Writing follows the conventions of everything the plugin sends: keys in
// field order; kOmitEmpty leaves a member out when it is an empty text, zero
// number, false, absent optional/pointer, or empty list or map; embedded
// records and times are always written; an absent optional without
// kOmitEmpty is null; maps are written with sorted keys.
//
// Reading matches keys to fields exactly first and then without regard to
// case, ignores unknown keys, leaves fields without a key untouched and fails
// on a value of the wrong type. null leaves a plain value untouched and
// empties an optional, pointer, list or map.
//
// Supported member types: bool, integers, floating point, std::string,
// json::Time, system_clock::time_point, records, std::vector,
// std::map<std::string, V>, std::optional, std::shared_ptr, std::unique_ptr,
// and any type with a Codec specialisation.
#pragma once

#include <chrono>
#include <concepts>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "json/time.h"
#include "json/value.h"
#include "json/writer.h"
#include "runtime/error.h"
#include "runtime/strings.h"

namespace vmwp::json {

enum FieldOption : unsigned {
  kNoOption = 0,
  // Leave the member out when its value is empty.
  kOmitEmpty = 1u << 0,
  // Write null instead of [] or {} for an empty list or map (a list that was
  // never filled, as opposed to one that is known to be empty).
  kNullIfEmpty = 1u << 1,
  // The member is a record whose fields are written and read as if they
  // were the enclosing record's own.
  kInline = 1u << 2,
};

// How one C++ type is read and written. Specialise for new leaf types:
//   static void Write(Writer&, const T&);
//   static runtime::Error Read(const Value&, T&);
//   static bool IsEmpty(const T&);       // for kOmitEmpty
//   static constexpr const char* kName;  // for type errors
template <class T, class Enable = void>
struct Codec;

template <class T>
class Record;

template <class T>
concept IsRecord = requires {
  { T::JsonRecord() } -> std::same_as<const Record<T>&>;
};

// "json: cannot unmarshal string into field a.b of type int64".
runtime::Error TypeError(const Value& v, std::string_view type);
// The same error with `name` put in front of its field path; other errors
// pass unchanged.
runtime::Error InField(const runtime::Error& err, std::string_view name);
template <class T>
class FieldBase {
 public:
  FieldBase(std::string name, unsigned options) : name_(std::move(name)), options_(options) {}
  virtual ~FieldBase() = default;
  const std::string& name() const { return name_; }
  unsigned options() const { return options_; }
  // Writes the member with its key, or nothing when it is omitted.
  virtual void Write(Writer& w, const T& obj) const = 0;
  virtual runtime::Error Read(const Value& v, T& obj) const = 0;
  // For kInline members: finds and reads `key` inside the inlined record;
  // false when no field there takes the key.
  virtual bool ReadInline(std::string_view, const Value&, T&, bool /*exact*/,
                          runtime::Error*) const {
    return false;
  }
  virtual void WriteInline(Writer&, const T&) const {}

 private:
  std::string name_;
  unsigned options_;
};

template <class T>
class Record {
 public:
  template <class... F>
  explicit Record(F... fields) {
    (fields_.push_back(std::move(fields)), ...);
  }

  // Writes the members (without braces).
  void WriteMembers(Writer& w, const T& obj) const {
    for (const auto& f : fields_) {
      if (f->options() & kInline) {
        f->WriteInline(w, obj);
      } else {
        f->Write(w, obj);
      }
    }
  }

  runtime::Error Read(const Value& v, T& obj) const {
    if (v.IsNull()) return {};
    if (v.kind() != Value::Kind::kObject) return TypeError(v, "object");
    const size_t n = v.size();
    for (size_t i = 0; i < n; ++i) {
      runtime::Error err;
      std::string_view key = v.KeyAt(i);
      if (!ReadMember(key, v.ValueAt(i), obj, true, &err)) {
        ReadMember(key, v.ValueAt(i), obj, false, &err);
      }
      if (err) return err;
    }
    return {};
  }

  // Reads one member into the field that takes `key` (exactly or ignoring
  // case); false when no field takes it.
  bool ReadMember(std::string_view key, const Value& v, T& obj, bool exact,
                  runtime::Error* err) const {
    for (const auto& f : fields_) {
      if (f->options() & kInline) continue;
      if (exact ? f->name() == key : runtime::EqualFold(f->name(), key)) {
        *err = InField(f->Read(v, obj), f->name());
        return true;
      }
    }
    for (const auto& f : fields_) {
      if ((f->options() & kInline) && f->ReadInline(key, v, obj, exact, err)) return true;
    }
    return false;
  }

 private:
  std::vector<std::unique_ptr<FieldBase<T>>> fields_;
};

template <class T, class M>
class MemberField final : public FieldBase<T> {
 public:
  MemberField(std::string name, M T::*member, unsigned options)
      : FieldBase<T>(std::move(name), options), member_(member) {}

  void Write(Writer& w, const T& obj) const override {
    const M& m = obj.*member_;
    const unsigned opt = this->options();
    if (opt & (kOmitEmpty | kNullIfEmpty)) {
      if (Codec<M>::IsEmpty(m)) {
        if (opt & kOmitEmpty) return;
        w.Key(this->name());
        w.Null();
        return;
      }
    }
    w.Key(this->name());
    Codec<M>::Write(w, m);
  }

  runtime::Error Read(const Value& v, T& obj) const override {
    return Codec<M>::Read(v, obj.*member_);
  }

  bool ReadInline(std::string_view key, const Value& v, T& obj, bool exact,
                  runtime::Error* err) const override {
    if constexpr (IsRecord<M>) {
      return M::JsonRecord().ReadMember(key, v, obj.*member_, exact, err);
    } else {
      return false;
    }
  }

  void WriteInline(Writer& w, const T& obj) const override {
    if constexpr (IsRecord<M>) M::JsonRecord().WriteMembers(w, obj.*member_);
  }

 private:
  M T::*member_;
};

// One field of record T: its JSON key, the member and options.
template <class T, class M>
std::unique_ptr<FieldBase<T>> Field(std::string name, M T::*member, unsigned options = kNoOption) {
  // Inlining goes through Inline(), which checks that the member is a record.
  return std::make_unique<MemberField<T, M>>(std::move(name), member, options & ~kInline);
}

// An embedded record whose fields appear directly in the enclosing object.
template <class T, class M>
std::unique_ptr<FieldBase<T>> Inline(M T::*member) {
  static_assert(IsRecord<M>, "only records can be inlined");
  return std::make_unique<MemberField<T, M>>(std::string(), member, kInline);
}

// ---- codecs ----

template <>
struct Codec<bool> {
  static constexpr const char* kName = "bool";
  static void Write(Writer& w, bool v) { w.Bool(v); }
  static runtime::Error Read(const Value& v, bool& out) {
    if (v.IsNull()) return {};
    if (v.kind() != Value::Kind::kBool) return TypeError(v, kName);
    out = v.AsBool();
    return {};
  }
  static bool IsEmpty(bool v) { return !v; }
};

// Reads an integer of any width; fractions and out-of-range values fail.
runtime::Error ReadInteger(const Value& v, bool isSigned, int64_t min, uint64_t max,
                           std::string_view type, int64_t* s, uint64_t* u);

template <class T>
struct Codec<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>> {
  static constexpr const char* kName = std::is_signed_v<T> ? (sizeof(T) == 8   ? "int64"
                                                              : sizeof(T) == 4 ? "int32"
                                                              : sizeof(T) == 2 ? "int16"
                                                                               : "int8")
                                                           : (sizeof(T) == 8   ? "uint64"
                                                              : sizeof(T) == 4 ? "uint32"
                                                              : sizeof(T) == 2 ? "uint16"
                                                                               : "uint8");
  static void Write(Writer& w, T v) {
    if constexpr (std::is_signed_v<T>) {
      w.Int(v);
    } else {
      w.Uint(v);
    }
  }
  static runtime::Error Read(const Value& v, T& out) {
    if (v.IsNull()) return {};
    int64_t s = 0;
    uint64_t u = 0;
    runtime::Error err = ReadInteger(v, std::is_signed_v<T>, std::numeric_limits<T>::min(),
                                     std::numeric_limits<T>::max(), kName, &s, &u);
    if (err) return err;
    out = std::is_signed_v<T> ? static_cast<T>(s) : static_cast<T>(u);
    return {};
  }
  static bool IsEmpty(T v) { return v == 0; }
};

template <class T>
struct Codec<T, std::enable_if_t<std::is_floating_point_v<T>>> {
  static constexpr const char* kName = sizeof(T) == 4 ? "float32" : "float64";
  static void Write(Writer& w, T v) {
    if constexpr (sizeof(T) == 4) {
      w.Float(v);
    } else {
      w.Double(static_cast<double>(v));
    }
  }
  static runtime::Error Read(const Value& v, T& out) {
    if (v.IsNull()) return {};
    if (!v.IsNumber()) return TypeError(v, kName);
    out = static_cast<T>(v.AsDouble());
    return {};
  }
  static bool IsEmpty(T v) { return v == 0; }
};

template <>
struct Codec<std::string> {
  static constexpr const char* kName = "string";
  static void Write(Writer& w, const std::string& v) { w.String(v); }
  static runtime::Error Read(const Value& v, std::string& out) {
    if (v.IsNull()) return {};
    if (v.kind() != Value::Kind::kString) return TypeError(v, kName);
    out.assign(v.AsString());
    return {};
  }
  static bool IsEmpty(const std::string& v) { return v.empty(); }
};

runtime::Error ReadTime(const Value& v, Time& out);

template <>
struct Codec<Time> {
  static constexpr const char* kName = "Time";
  static void Write(Writer& w, const Time& v) { w.String(FormatRFC3339(v)); }
  static runtime::Error Read(const Value& v, Time& out) { return ReadTime(v, out); }
  // Times are always written, zero or not.
  static bool IsEmpty(const Time&) { return false; }
};

template <>
struct Codec<std::chrono::system_clock::time_point> {
  using TP = std::chrono::system_clock::time_point;
  static constexpr const char* kName = "Time";
  static void Write(Writer& w, const TP& v) { w.String(FormatRFC3339(v)); }
  static runtime::Error Read(const Value& v, TP& out) {
    Time t;
    if (v.IsNull()) return {};
    if (runtime::Error err = ReadTime(v, t)) return err;
    if (t.IsZero()) return runtime::Error::New("json: zero time does not fit a time point");
    out = t.Point();
    return {};
  }
  static bool IsEmpty(const TP&) { return false; }
};

template <class T>
requires IsRecord<T>
struct Codec<T> {
  static constexpr const char* kName = "object";
  static void Write(Writer& w, const T& v) {
    w.BeginObject();
    T::JsonRecord().WriteMembers(w, v);
    w.EndObject();
  }
  static runtime::Error Read(const Value& v, T& out) { return T::JsonRecord().Read(v, out); }
  // Embedded records are always written.
  static bool IsEmpty(const T&) { return false; }
};

template <class E>
struct Codec<std::vector<E>> {
  static constexpr const char* kName = "array";
  static void Write(Writer& w, const std::vector<E>& v) {
    w.BeginArray();
    for (const auto& e : v) Codec<E>::Write(w, e);
    w.EndArray();
  }
  static runtime::Error Read(const Value& v, std::vector<E>& out) {
    if (v.IsNull()) {
      out.clear();
      return {};
    }
    if (v.kind() != Value::Kind::kArray) return TypeError(v, kName);
    const size_t n = v.size();
    out.clear();
    out.resize(n);
    for (size_t i = 0; i < n; ++i) {
      if (runtime::Error err = Codec<E>::Read(v.At(i), out[i])) return err;
    }
    return {};
  }
  static bool IsEmpty(const std::vector<E>& v) { return v.empty(); }
};

template <class V, class C, class A>
struct Codec<std::map<std::string, V, C, A>> {
  using Map = std::map<std::string, V, C, A>;
  static constexpr const char* kName = "map";
  static void Write(Writer& w, const Map& m) {
    w.BeginObject();
    for (const auto& [k, v] : m) {
      w.Key(k);
      Codec<V>::Write(w, v);
    }
    w.EndObject();
  }
  // Members are added to what the map holds already; null empties it.
  static runtime::Error Read(const Value& v, Map& out) {
    if (v.IsNull()) {
      out.clear();
      return {};
    }
    if (v.kind() != Value::Kind::kObject) return TypeError(v, kName);
    const size_t n = v.size();
    for (size_t i = 0; i < n; ++i) {
      V elem{};
      if (runtime::Error err = Codec<V>::Read(v.ValueAt(i), elem)) return err;
      out.insert_or_assign(std::string(v.KeyAt(i)), std::move(elem));
    }
    return {};
  }
  static bool IsEmpty(const Map& m) { return m.empty(); }
};

template <class E>
struct Codec<std::optional<E>> {
  static constexpr const char* kName = Codec<E>::kName;
  static void Write(Writer& w, const std::optional<E>& v) {
    if (v) {
      Codec<E>::Write(w, *v);
    } else {
      w.Null();
    }
  }
  static runtime::Error Read(const Value& v, std::optional<E>& out) {
    if (v.IsNull()) {
      out.reset();
      return {};
    }
    if (!out) out.emplace();
    return Codec<E>::Read(v, *out);
  }
  static bool IsEmpty(const std::optional<E>& v) { return !v.has_value(); }
};

// Shared and unique pointers read like optionals.
template <class P, class E>
struct PointerCodec {
  static constexpr const char* kName = Codec<E>::kName;
  static void Write(Writer& w, const P& v) {
    if (v) {
      Codec<E>::Write(w, *v);
    } else {
      w.Null();
    }
  }
  static runtime::Error Read(const Value& v, P& out) {
    if (v.IsNull()) {
      out.reset();
      return {};
    }
    if (!out) out.reset(new E());
    return Codec<E>::Read(v, *out);
  }
  static bool IsEmpty(const P& v) { return v == nullptr; }
};

template <class E>
struct Codec<std::shared_ptr<E>> : PointerCodec<std::shared_ptr<E>, E> {};
template <class E>
struct Codec<std::unique_ptr<E>> : PointerCodec<std::unique_ptr<E>, E> {};

// ---- whole values ----

// Appends the encoding of `v`; compact unless `indent` is given.
template <class T>
runtime::Error EncodeTo(std::string* out, const T& v, std::string_view indent = {}) {
  Writer w(out, indent);
  Codec<T>::Write(w, v);
  return w.error();
}

// Compact encoding.
template <class T>
runtime::Result<std::string> Marshal(const T& v) {
  std::string out;
  if (runtime::Error err = EncodeTo(&out, v)) return err;
  return out;
}

template <class T>
runtime::Error Decode(const Value& v, T& out) {
  return Codec<T>::Read(v, out);
}

// Decodes the first JSON value of `text` into `out`; anything after it is
// ignored.
template <class T>
runtime::Error Unmarshal(std::string_view text, T& out) {
  runtime::Result<Document> doc = Document::Parse(text);
  if (!doc.ok()) return doc.error();
  return Codec<T>::Read(doc->Root(), out);
}

}  // namespace vmwp::json
