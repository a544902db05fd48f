// Printf for the system's log and error messages. The messages are written as
// Go format strings and must print byte for byte as Go's fmt prints them, so
// this follows fmt's rules rather than C's: %v picks a default form per kind,
// %+v adds record field names, %#v prints Go syntax, %T prints a Go type name,
// and mismatches are written into the text (%!d(MISSING), %!d(string=abc),
// %!(EXTRA int=5)) instead of failing.
//
// Verbs: %v %+v %#v %T %% %t %d %b %o %O %x %X %c %q %U %e %E %f %F %g %G %s
// with flags "+- #0", width, precision, '*' and explicit argument indexes
// ("%[2]d").
//
// Argument kinds and their Go counterparts:
//   integers, enums          int, int8 ... uint64 (char is an int32 rune)
//   float, double            float32, float64
//   bool                     bool
//   std::string, string_view, const char*   string
//   runtime::Error           error: %v prints Detailed(false), %+v
//                            Detailed(true), %s Text(); an empty Error is nil
//   std::chrono::duration    time.Duration ("1.5s"; %d prints nanoseconds)
//   system_clock::time_point time.Time, printed in UTC
//                            ("2006-01-02 15:04:05.999999999 +0000 UTC")
//   ranges (vector, span, array, set)       slices: [a b c]
//   maps                     map[k:v k2:v2], keys sorted
//   optional, raw and smart pointers        *T: absent is <nil>; present
//                            prints the pointee (a record, list or map with a
//                            leading '&'). Go would print an address; nothing
//                            reads addresses out of a log, the pointee is
//                            what a reader wants.
//   records                  structs, when they opt in (below)
//
// Records opt in with a free function found by argument-dependent lookup,
// declared next to the type. It takes a (null) pointer so the type name is
// available without an instance, and lists the fields in declaration order;
// a field is a data member pointer, a const member function pointer or any
// callable taking the record:
//
//   struct Host { std::string Address; int Port; };
//   inline auto GoRecord(const Host*) {
//     return runtime::GoFields("model.Host", runtime::GoField("Address", &Host::Address),
//                              runtime::GoField("Port", &Host::Port));
//   }
//
//   Sprintf("%v", h)  -> {10.0.0.1 443}
//   Sprintf("%+v", h) -> {Address:10.0.0.1 Port:443}
//   Sprintf("%#v", h) -> model.Host{Address:"10.0.0.1", Port:443}
//   Sprintf("%T", h)  -> model.Host
//
// The template layer only turns each argument into a small type-erased
// descriptor; all formatting lives in sprintf.cc.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "runtime/error.h"

namespace vmwp::runtime {

template <class Get>
struct GoFieldSpec {
  std::string_view name;
  Get get;
};

template <class... F>
struct GoRecordSpec {
  std::string_view type;
  std::tuple<F...> fields;
};

template <class Get>
constexpr GoFieldSpec<Get> GoField(std::string_view name, Get get) {
  return {name, get};
}

template <class... F>
constexpr GoRecordSpec<F...> GoFields(std::string_view type, F... fields) {
  return {type, std::tuple<F...>(fields...)};
}

namespace sprintf_internal {

enum class Kind : unsigned char {
  kNil,  // nil interface (nullptr) or absent pointer/optional
  kBool,
  kInt,
  kUint,
  kFloat,
  kString,
  kError,
  kDuration,
  kTime,
  kPointer,
  kList,
  kMap,
  kRecord,
};

struct Arg;

// Receives the parts of a composite argument while it is being printed.
class Sink {
 public:
  virtual void Element(const Arg& value) = 0;  // list element or pointee
  virtual void Entry(const Arg& key, const Arg& value) = 0;
  virtual void Field(std::string_view name, const Arg& value) = 0;

 protected:
  ~Sink() = default;
};

// A borrowed view of one argument: valid while the argument lives.
struct Arg {
  Kind kind = Kind::kNil;
  bool float32 = false;
  bool interface_nil = false;  // nullptr or an empty Error: Go's untyped nil
  int64_t i = 0;               // kBool, kInt, kDuration (ns), kTime (ns since 1970 UTC)
  uint64_t u = 0;
  double f = 0;
  std::string_view s;
  const Error* err = nullptr;
  const void* obj = nullptr;  // composites
  void (*visit)(const void* obj, Sink& sink) = nullptr;
  std::string (*type)() = nullptr;  // Go type name, made only when printed
};

template <class T>
struct IsDuration : std::false_type {};
template <class R, class P>
struct IsDuration<std::chrono::duration<R, P>> : std::true_type {};

template <class T>
struct IsSysTime : std::false_type {};
template <class D>
struct IsSysTime<std::chrono::time_point<std::chrono::system_clock, D>> : std::true_type {};

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <class T>
struct IsSmartPtr : std::false_type {};
template <class T>
struct IsSmartPtr<std::shared_ptr<T>> : std::true_type {};
template <class T, class D>
struct IsSmartPtr<std::unique_ptr<T, D>> : std::true_type {};

template <class T>
concept HasGoRecord = requires(const T* p) {
  GoRecord(p);
};

template <class T>
concept CharPointer =
    std::is_pointer_v<T> && std::is_same_v < std::remove_cv_t<std::remove_pointer_t<T>>,
char > ;

template <class T>
concept StringLike = !std::is_pointer_v<T> && std::is_convertible_v<const T&, std::string_view>;

template <class T>
concept MapLike = requires(const T& m) {
  typename T::key_type;
  typename T::mapped_type;
  std::begin(m);
  std::end(m);
};

template <class T>
concept ListLike = requires(const T& v) {
  std::begin(v);
  std::end(v);
};

template <class T>
concept PointerLike = IsOptional<T>::value || IsSmartPtr<T>::value ||
    (std::is_pointer_v<T> && !CharPointer<T> && !std::is_void_v<std::remove_pointer_t<T>>);

template <class T>
Arg MakeArg(const T& v);

template <class T>
std::string TypeName();

template <class T>
using Pointee = std::remove_cvref_t<decltype(*std::declval<const T&>())>;

template <class T>
using Element = std::remove_cvref_t<decltype(*std::begin(std::declval<const T&>()))>;

template <class T>
std::string TypeName() {
  if constexpr (std::is_same_v<T, Error>) {
    return "error";
  } else if constexpr (std::is_same_v<T, std::nullptr_t>) {
    return "<nil>";
  } else if constexpr (std::is_same_v<T, bool>) {
    return "bool";
  } else if constexpr (std::is_same_v<T, char>) {
    return "int32";
  } else if constexpr (std::is_enum_v<T>) {
    return TypeName<std::underlying_type_t<T>>();
  } else if constexpr (std::is_integral_v<T>) {
    std::string name = std::is_signed_v<T> ? "int" : "uint";
    // Go's int is 64 bits wide; C++ int (32 bits) maps to the name a Go
    // programmer writes for everyday integers.
    if (sizeof(T) == sizeof(int)) return name;
    return name + std::to_string(sizeof(T) * 8);
  } else if constexpr (std::is_floating_point_v<T>) {
    return sizeof(T) == sizeof(float) ? "float32" : "float64";
  } else if constexpr (CharPointer<T> || StringLike<T>) {
    return "string";
  } else if constexpr (IsDuration<T>::value) {
    return "time.Duration";
  } else if constexpr (IsSysTime<T>::value) {
    return "time.Time";
  } else if constexpr (HasGoRecord<T>) {
    return std::string(GoRecord(static_cast<const T*>(nullptr)).type);
  } else if constexpr (PointerLike<T>) {
    return "*" + TypeName<Pointee<T>>();
  } else if constexpr (MapLike<T>) {
    return "map[" + TypeName<std::remove_cv_t<typename T::key_type>>() + "]" +
           TypeName<typename T::mapped_type>();
  } else if constexpr (ListLike<T>) {
    return "[]" + TypeName<Element<T>>();
  } else {
    static_assert(sizeof(T) == 0, "Sprintf: unsupported argument type");
  }
}

template <class T>
void VisitPointer(const void* obj, Sink& sink) {
  sink.Element(MakeArg(**static_cast<const T*>(obj)));
}

template <class T>
void VisitList(const void* obj, Sink& sink) {
  for (const auto& e : *static_cast<const T*>(obj)) sink.Element(MakeArg(e));
}

template <class T>
void VisitMap(const void* obj, Sink& sink) {
  for (const auto& [k, v] : *static_cast<const T*>(obj)) sink.Entry(MakeArg(k), MakeArg(v));
}

template <class T, class F>
void VisitField(const T& record, const F& field, Sink& sink) {
  // Keeps a computed field's value alive while the sink prints it.
  decltype(auto) value = std::invoke(field.get, record);
  sink.Field(field.name, MakeArg(value));
}

template <class T>
void VisitRecord(const void* obj, Sink& sink) {
  const T& record = *static_cast<const T*>(obj);
  const auto spec = GoRecord(static_cast<const T*>(nullptr));
  std::apply([&](const auto&... field) { (VisitField(record, field, sink), ...); }, spec.fields);
}

template <class T>
Arg MakeArg(const T& v) {
  Arg a;
  a.type = &TypeName<T>;
  if constexpr (std::is_same_v<T, Error>) {
    a.kind = Kind::kError;
    a.err = &v;
    a.interface_nil = !v;
  } else if constexpr (std::is_same_v<T, std::nullptr_t>) {
    a.interface_nil = true;
  } else if constexpr (std::is_same_v<T, bool>) {
    a.kind = Kind::kBool;
    a.i = v ? 1 : 0;
  } else if constexpr (std::is_enum_v<T>) {
    return MakeArg(static_cast<std::underlying_type_t<T>>(v));
  } else if constexpr (std::is_integral_v<T> && (std::is_signed_v<T> || std::is_same_v<T, char>)) {
    a.kind = Kind::kInt;
    a.i = static_cast<int64_t>(v);
  } else if constexpr (std::is_integral_v<T>) {
    a.kind = Kind::kUint;
    a.u = static_cast<uint64_t>(v);
  } else if constexpr (std::is_floating_point_v<T>) {
    a.kind = Kind::kFloat;
    a.f = static_cast<double>(v);
    a.float32 = sizeof(T) == sizeof(float);
  } else if constexpr (CharPointer<T>) {
    if (v != nullptr) {
      a.kind = Kind::kString;
      a.s = std::string_view(v);
    }
  } else if constexpr (StringLike<T>) {
    a.kind = Kind::kString;
    a.s = std::string_view(v);
  } else if constexpr (IsDuration<T>::value) {
    a.kind = Kind::kDuration;
    a.i = std::chrono::duration_cast<std::chrono::nanoseconds>(v).count();
  } else if constexpr (IsSysTime<T>::value) {
    a.kind = Kind::kTime;
    a.i = std::chrono::duration_cast<std::chrono::nanoseconds>(v.time_since_epoch()).count();
  } else if constexpr (HasGoRecord<T>) {
    a.kind = Kind::kRecord;
    a.obj = &v;
    a.visit = &VisitRecord<T>;
  } else if constexpr (PointerLike<T>) {
    if (static_cast<bool>(v)) {
      a.kind = Kind::kPointer;
      a.obj = &v;
      a.visit = &VisitPointer<T>;
    }
  } else if constexpr (MapLike<T>) {
    a.kind = Kind::kMap;
    a.obj = &v;
    a.visit = &VisitMap<T>;
  } else if constexpr (ListLike<T>) {
    a.kind = Kind::kList;
    a.obj = &v;
    a.visit = &VisitList<T>;
  } else {
    static_assert(sizeof(T) == 0, "Sprintf: unsupported argument type");
  }
  return a;
}

std::string Format(std::string_view format, const Arg* args, std::size_t count);
Error FormatError(std::string_view format, const Arg* args, std::size_t count);

}  // namespace sprintf_internal

// The format filled with the arguments, as Go's fmt.Sprintf would print it.
template <class... A>
std::string Sprintf(std::string_view format, const A&... args) {
  if constexpr (sizeof...(A) == 0) {
    return sprintf_internal::Format(format, nullptr, 0);
  } else {
    const sprintf_internal::Arg list[] = {sprintf_internal::MakeArg(args)...};
    return sprintf_internal::Format(format, list, sizeof...(A));
  }
}

// An error whose text is Sprintf(format, args...). Like Go's fmt.Errorf, a %w
// verb prints an error argument like %v and makes it the cause of the result
// (reachable through Cause, Is and As); with several %w the first one is the
// cause.
template <class... A>
Error Errorf(std::string_view format, const A&... args) {
  if constexpr (sizeof...(A) == 0) {
    return sprintf_internal::FormatError(format, nullptr, 0);
  } else {
    const sprintf_internal::Arg list[] = {sprintf_internal::MakeArg(args)...};
    return sprintf_internal::FormatError(format, list, sizeof...(A));
  }
}

}  // namespace vmwp::runtime
