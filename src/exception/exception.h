// Coded errors: an error code word that is also the error's text, an optional
// inner error, the call stack where the error was made and optional extra
// data. Callers branch on the code (GetErrorCode) rather than on text, and
// the detailed form (%v / %+v) carries enough to find the failing call in a
// log without a debugger.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "runtime/error.h"

namespace vmwp::exception {

// Extra data attached to an exception; values are already in text form.
using Data = std::map<std::string, std::string>;

class Exception : public runtime::ErrorInfo {
 public:
  virtual const std::string& GetErrorCode() const = 0;
  // Empty when there is no inner error.
  virtual const runtime::Error& GetInnerError() const = 0;
  virtual const Data& GetData() const = 0;
};

// A coded error whose stack starts at the caller of New.
runtime::Error New(std::string_view code, runtime::Error inner = {});
// The same with extra data.
runtime::Error NewWithData(std::string_view code, runtime::Error inner, Data data);

// The exception at the head of `err`'s chain or further down; nullptr when
// the chain holds none.
const Exception* Find(const runtime::Error& err);

// Accessors that look through wrappers: the code ("" when the chain holds no
// exception), the inner error and the data of the first exception found.
std::string GetErrorCode(const runtime::Error& err);
runtime::Error GetInnerError(const runtime::Error& err);
Data GetData(const runtime::Error& err);

}  // namespace vmwp::exception
